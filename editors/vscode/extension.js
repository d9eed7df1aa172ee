// Starts `orbel lsp` for Orbel sources; everything else comes from the server.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration("orbel").get("path", "orbel");
  const server = { command, args: ["lsp"] };
  client = new LanguageClient("orbel", "Orbel", server, {
    documentSelector: [{ scheme: "file", language: "orbel" }, { scheme: "untitled", language: "orbel" }],
  });
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
