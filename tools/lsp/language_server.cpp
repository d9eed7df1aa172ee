/*
 * Answers an editor's messages from one loop: a reader thread queues message bodies, and Serve
 * takes them out one by one, handles them on the calling thread and writes replies to standard
 * output. Opening a document compiles it at once, while a change only edits the text and sets a
 * deadline; the compile follows when the deadline passes or a request needs the document. Requests
 * read the analysis of the last compile, so they go through Find, which brings it up to date. The
 * threads share just the queue; documents and flags belong to the loop. Positions are byte columns
 * inside and are converted on the way in and out.
 */
#include "language_server.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include <orbel/instruction_rows.h>

#include "document_analysis.h"
#include "exit_status.h"
#include "instruction_help.h"
#include "jsonrpc/message_stream.h"
#include "text_positions.h"

namespace orbeltool {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace lsp;

// Changes come in bursts while a user types: a document is compiled once
// no change has come for this long.
constexpr auto kDebounce = std::chrono::milliseconds(150);

// Error codes of JSON-RPC and the protocol.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
// The status of an exit notification that came without a shutdown request first.
constexpr int kExitWithoutShutdown = 1;

// The semantic token legend: indexes into these lists are what the tokens carry.
const char *const kTokenTypes[] = {"comment", "keyword", "function", "number", "operator", "variable", "enumMember"};
// The numbers are indexes into kTokenTypes, which Initialize sends to the client as the legend, so
// the list and this switch have to change together. Without a default case, a compiler that checks
// switches over enums can point out a new WordKind that has no index here.
int TokenType(WordKind kind) {
  switch (kind) {
    case WordKind::Comment: return 0;
    case WordKind::Keyword: return 1;
    case WordKind::Mnemonic: return 1;
    case WordKind::Procedure: return 2;
    case WordKind::Number: return 3;
    case WordKind::Operator: return 4;
    case WordKind::Variable: return 5;
    case WordKind::Constant: return 6;
    case WordKind::Label: return 2;  // a jump target, as a procedure is a call's
  }
  // Reached just for a value that is none of the enumerators; it keeps the function returning a
  // valid index.
  return 0;
}

// Text synchronisation by changed ranges (TextDocumentSyncKind.Incremental).
constexpr int kSyncIncremental = 2;

// Symbol kinds and completion item kinds the replies use.
constexpr int kSymbolFunction = 12, kSymbolConstant = 14, kSymbolKey = 20;
constexpr int kCompletionFunction = 3, kCompletionVariable = 6, kCompletionKeyword = 14, kCompletionReference = 18;

// One open document. An edit changes `text` at once, while `analysis` still describes the text of
// the last compile, so the two can disagree as long as `due` is set. A document makes its own
// compiler context and frees it when it leaves the map.
struct Document {
  std::string uri;
  int64_t version = 0;
  std::string text;
  std::unique_ptr<BCCompilerContext, void (*)(BCCompilerContext *)> context{BCCompiler_NewContext(),
                                                                          BCCompiler_FreeContext};
  DocumentAnalysis analysis;
  std::optional<Clock::time_point> due;  // a compile is pending
};

// Reads messages on a thread of its own, so that the server can wait for
// the next one and for a debounce deadline at once.
class Inbox {
 public:
  // The thread works on this object through `this` and is never joined, so an Inbox must not be
  // destroyed while the thread may still run.
  Inbox() : thread_([this] { ReadAll(); }) { thread_.detach(); }

  // The next message body, or nullopt at the end of the input; waits until
  // `until` at most (then *timedOut).
  std::optional<std::string> Next(std::optional<Clock::time_point> until, bool *timedOut) {
    std::unique_lock<std::mutex> hold(lock_);
    *timedOut = false;
    // Both waits test this condition under the lock, so a spurious wakeup or a notification sent
    // before the wait began does no harm. A queued message also wins over a deadline that has
    // already passed: the timeout is reported just when nothing is there to read.
    auto ready = [this] { return !bodies_.empty() || ended_; };
    if (until) {
      if (!arrived_.wait_until(hold, *until, ready)) {
        *timedOut = true;
        return std::nullopt;
      }
    } else {
      arrived_.wait(hold, ready);
    }
    // The wait is over and the queue is empty, so the input has ended. Bodies that were queued
    // before the end are still handed out first, one for each call.
    if (bodies_.empty()) return std::nullopt;
    std::string body = std::move(bodies_.front());
    bodies_.pop_front();
    return body;
  }
  std::string error() {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }

 private:
  void ReadAll() {
    // Read blocks without the lock held; the lock is taken just to queue a body that is complete.
    // Holding it across Read would keep Next from waking at its deadline.
    jsonrpc::MessageReader reader(STDIN_FILENO);
    std::string error;
    while (std::optional<std::string> body = reader.Read(&error)) {
      std::lock_guard<std::mutex> hold(lock_);
      bodies_.push_back(std::move(*body));
      arrived_.notify_one();
    }
    // The error text and the end flag change under one lock, so a caller that has seen the end
    // through Next finds the final text in error(). The notification wakes a Next that would
    // otherwise wait for a body that never comes.
    std::lock_guard<std::mutex> hold(lock_);
    error_ = error;
    ended_ = true;
    arrived_.notify_one();
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::string> bodies_;
  bool ended_ = false;
  std::string error_;
  // Has to stay the last member: members are initialised in order of declaration, and the thread
  // uses the lock, the queue and the flag as soon as it starts.
  std::thread thread_;
};

// The server's inbox lives as long as the process: its thread may still be
// reading when the server returns. Held by a static, it stays reachable (so
// leak checkers do not count it) and is made once.
Inbox &ProcessInbox() {
  // A function's static is initialised once, even with several callers at the same time, so there
  // is one reader on standard input. Two readers would each take parts of the same stream.
  static Inbox *const inbox = new Inbox;
  return *inbox;
}

class LanguageServer {
 public:
  // Runs until an exit notification sets exitStatus_ or the input ends. Each round waits for a
  // message, but no longer than the earliest compile deadline; with no compile pending it waits
  // without a limit.
  int Serve() {
    for (;;) {
      bool timedOut = false;
      std::optional<std::string> body = inbox_.Next(NextDue(), &timedOut);
      if (timedOut) {
        // No message came before the deadline, so the changes have paused and the waiting
        // documents can be compiled. While messages are still queued this step is put off, and a
        // burst of changes leads to one compile instead of one for each change.
        CompileDue(Clock::now());
        continue;
      }
      if (!body) break;
      Handle(*body);
      if (exitStatus_) return *exitStatus_;
    }
    const std::string error = inbox_.error();
    // Standard output carries the framed messages, and other text there would break the framing
    // for the client, so the error goes to standard error.
    if (!error.empty()) std::fprintf(stderr, "orbel lsp: %s\n", error.c_str());
    // The end of the input counts like an exit notification: the status is kExitOk just when a
    // shutdown request came before it.
    return shutdown_ ? kExitOk : kExitWithoutShutdown;
  }

 private:
  // ---- messages ------------------------------------------------------------

  void Send(const json &message) {
    json framed = message;
    framed["jsonrpc"] = "2.0";
    // Writes the message on one line without indentation. Bytes that are not valid UTF-8, which a
    // name or a message taken from a document may contain, become replacement characters; with the
    // default handler dump would throw and the reply would be lost.
    writer_.Write(framed.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void Reply(const json &id, const json &result) { Send({{"id", id}, {"result", result}}); }
  void ReplyError(const json &id, int code, const std::string &text) {
    Send({{"id", id}, {"error", {{"code", code}, {"message", text}}}});
  }

  // Sorts one message body into request, notification, response or error. A request has an id and
  // gets a reply; a notification has none and gets no reply, even when it fails.
  void Handle(const std::string &body) {
    json message;
    try {
      message = json::parse(body);
    } catch (const json::exception &) {
      // The id cannot be known when the text does not parse, so the reply carries a null id.
      ReplyError(nullptr, kParseError, "the message is no JSON text");
      return;
    }
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
      // The server sends notifications and no requests of its own, so it waits for no response and
      // can drop one. An array or another value that is no object falls through to the error
      // below, with a null id.
      if (message.is_object() && message.contains("id") && !message.contains("method")) return;  // a response
      ReplyError(message.is_object() && message.contains("id") ? message["id"] : json(nullptr), kInvalidRequest,
                 "a request needs a method");
      return;
    }
    const std::string method = message["method"];
    const bool isRequest = message.contains("id");
    const json id = isRequest ? message["id"] : json(nullptr);
    // Missing parameters become an empty object, so the handlers can use at() and contains() on
    // them without a check of their own.
    const json params = message.value("params", json::object());
    try {
      // initialize and exit come before the test of initialized_, because both have to work on a
      // server that is not initialised yet. Before that, other requests get an error and other
      // notifications are dropped.
      if (method == "initialize") return Reply(id, Initialize(params));
      if (method == "exit") {
        exitStatus_ = shutdown_ ? kExitOk : kExitWithoutShutdown;
        return;
      }
      if (!initialized_) {
        if (isRequest) ReplyError(id, kServerNotInitialized, "the server waits for initialize");
        return;
      }
      if (method == "shutdown") {
        // Just records the request. The process goes on until exit or the end of the input, and
        // both take their status from this flag.
        shutdown_ = true;
        return Reply(id, nullptr);
      }
      if (!isRequest) return Notify(method, params);
      json result;
      // Answer returns false just for an unknown method. A known method about a document that is
      // not open succeeds with a null result.
      if (!Answer(method, params, result)) return ReplyError(id, kMethodNotFound, "no method " + method);
      Reply(id, result);
    } catch (const json::exception &error) {
      // The handlers do not check the shape of their parameters: a missing key or a wrong type
      // throws a json exception, which becomes this reply. For a notification the exception ends
      // the work on it without a word to the client.
      if (isRequest) ReplyError(id, kInvalidParams, std::string("bad parameters: ") + error.what());
    }
  }

  // Settles the unit of columns for the session: UTF-8 bytes if the client lists "utf-8",
  // otherwise UTF-16 code units. The choice is sent back in the capabilities, and ToClient,
  // FromClient and ApplyRangeEdit depend on utf8_ from then on.
  json Initialize(const json &params) {
    initialized_ = true;
    json encodings = json::array();
    // On a const json, operator[] needs the key to exist, so contains() has to come first. Without
    // the capability the list stays empty and the columns stay UTF-16.
    if (params.contains("capabilities") && params["capabilities"].contains("general"))
      encodings = params["capabilities"]["general"].value("positionEncodings", json::array());
    for (const json &encoding : encodings)
      if (encoding == "utf-8") utf8_ = true;
    // The legend is built from kTokenTypes in its order, which gives the indexes of TokenType
    // their meaning. "declaration" is the first modifier, so it is bit 0, the value 1 in
    // SemanticTokens.
    json tokenTypes = json::array();
    for (const char *type : kTokenTypes) tokenTypes.push_back(type);
    return {{"capabilities",
             {{"positionEncoding", utf8_ ? "utf-8" : "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", kSyncIncremental}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"documentSymbolProvider", true},
              {"completionProvider", {{"triggerCharacters", {"["}}}},
              {"semanticTokensProvider",
               {{"legend", {{"tokenTypes", tokenTypes}, {"tokenModifiers", {"declaration"}}}}, {"full", true}}}}},
            {"serverInfo", {{"name", "orbel"}, {"version", ORBEL_VERSION}}}};
  }

  // Keeps documents_ in step with the editor. Notifications of other methods are ignored, as is a
  // change or a close for a document that is not open.
  void Notify(const std::string &method, const json &params) {
    if (method == "textDocument/didOpen") {
      const json &item = params.at("textDocument");
      Document &document = documents_[item.at("uri").get<std::string>()];
      document.uri = item.at("uri");
      document.version = item.value("version", int64_t(0));
      document.text = item.at("text");
      // An opened document is compiled without the delay, so its diagnostics appear at once. If
      // the same URI is opened again, the entry and its compiler context are used again with the
      // new text.
      Compile(document);
    } else if (method == "textDocument/didChange") {
      auto found = documents_.find(params.at("textDocument").at("uri").get<std::string>());
      if (found == documents_.end()) return;
      Document &document = found->second;
      // The changes apply one after another, each to the text the one before
      // left; a malformed one drops the whole notification.
      std::string text = document.text;
      for (const json &change : params.at("contentChanges")) {
        // get_ref throws when the text is not a string, before this change has touched anything.
        const std::string &replacement = change.at("text").get_ref<const std::string &>();
        // A change without a range carries the whole text. Later changes in the same list still
        // apply on top of it.
        if (!change.contains("range")) {
          text = replacement;
          continue;
        }
        const json &range = change["range"];
        // The positions are looked up in `text` as the earlier changes left it. The lines in the
        // analysis would be wrong here, since they are those of the last compile.
        ApplyRangeEdit(text, PositionOf(range.at("start")), PositionOf(range.at("end")), replacement, utf8_);
      }
      document.text = std::move(text);
      document.version = params["textDocument"].value("version", document.version);
      // Each change moves the deadline on. With changes at 0, 100 and 200 ms the document falls
      // due at 350 ms and is compiled once.
      document.due = Clock::now() + kDebounce;
    } else if (method == "textDocument/didClose") {
      const std::string uri = params.at("textDocument").at("uri");
      // An empty list makes the client clear the problems it still shows for the closed document.
      // erase returns 0 for an unknown URI, and then nothing is sent.
      if (documents_.erase(uri)) Send({{"method", "textDocument/publishDiagnostics"},
                                       {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    }
  }

  // ---- compiling -------------------------------------------------------------

  std::optional<Clock::time_point> NextDue() const {
    std::optional<Clock::time_point> next;
    for (const auto &[uri, document] : documents_)
      if (document.due && (!next || *document.due < *next)) next = document.due;
    return next;
  }
  void CompileDue(Clock::time_point now) {
    for (auto &[uri, document] : documents_)
      if (document.due && *document.due <= now) Compile(document);
  }

  // Replaces the analysis as a whole and publishes its problems, also when there are none, because
  // an empty list clears the ones shown before. Pointers into the old analysis are invalid
  // afterwards.
  void Compile(Document &document) {
    // Without the reset NextDue would go on returning a deadline in the past, and Serve would
    // compile the same text over and over.
    document.due.reset();
    document.analysis = AnalyzeDocument(document.context.get(), document.text);
    json diagnostics = json::array();
    // The severities are the protocol's: 1 is an error, 2 a warning. A problem's name serves as
    // its code if it has one, otherwise its number does.
    for (const Problem &problem : document.analysis.problems)
      diagnostics.push_back({{"range", Range(document, problem.range)},
                             {"severity", problem.warning ? 2 : 1},
                             {"code", problem.name.empty() ? json(problem.code) : json(problem.name)},
                             {"source", "orbel"},
                             {"message", problem.message}});
    Send({{"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", document.uri}, {"version", document.version}, {"diagnostics", diagnostics}}}});
  }

  // A document for a request, compiled first if a change waits.
  Document *Find(const json &params) {
    auto found = documents_.find(params.at("textDocument").at("uri").get<std::string>());
    if (found == documents_.end()) return nullptr;
    // A pending change means that the analysis is older than the positions in the request.
    // Compiling now also cancels the deadline and sends the diagnostics ahead of the reply.
    if (found->second.due) Compile(found->second);
    return &found->second;
  }

  // ---- positions ----------------------------------------------------------------
  // Columns are bytes in the analysis; the client counts UTF-16 code units
  // unless it took UTF-8.

  int ToClient(const Document &document, int line, int byteColumn) const {
    // Counts the UTF-16 units before byteColumn by looking at lead bytes. Characters up to three
    // bytes long are one unit, those of four bytes are a surrogate pair and count two. In "é[x]"
    // the bracket is at byte 2 and at unit 1. A line beyond the scanned ones has no text to count
    // in, so its column is passed through.
    const auto &lines = document.analysis.scan.lines;
    if (utf8_ || size_t(line) >= lines.size()) return byteColumn;
    const std::string &text = lines[size_t(line)];
    int units = 0;
    for (size_t at = 0; at < text.size() && at < size_t(byteColumn); ++at) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if ((c & 0xC0) == 0x80) continue;  // continuation byte
      units += c >= 0xF0 ? 2 : 1;
    }
    return units;
  }
  int FromClient(const Document &document, int line, int column) const {
    // The way back from ToClient, with the same lines, so it gives the right byte just when the
    // analysis matches the client's text. Find sees to that before a handler runs.
    const auto &lines = document.analysis.scan.lines;
    if (utf8_ || size_t(line) >= lines.size()) return column;
    return int(ByteOfColumn(lines[size_t(line)], column, false));
  }
  json Position(const Document &document, int line, int column) const {
    return {{"line", line}, {"character", ToClient(document, line, column)}};
  }
  json Range(const Document &document, const TextRange &range) const {
    return {{"start", Position(document, range.line, range.begin)}, {"end", Position(document, range.line, range.end)}};
  }
  json Location(const Document &document, const TextRange &range) const {
    return {{"uri", document.uri}, {"range", Range(document, range)}};
  }
  static TextRange RangeOfWord(const Word &word) { return {word.line, word.begin, word.end}; }

  // ---- what stands at a position --------------------------------------------

  // The label or name whose definition or use covers the position, and the
  // word there.
  struct Target {
    // The pointers lead into the document's analysis and hold until its next compile, so a Target
    // is for use within one request. At most one of `label` and `name` is set; `word` may be set
    // along with either.
    const Word *word = nullptr;
    const LabelInfo *label = nullptr;
    const NameInfo *name = nullptr;
    TextRange range;  // of the definition or use at the position
  };

  // The end counts as inside, so a cursor right behind the last letter still finds the word. For a
  // range from 4 to 7, the columns 4, 5, 6 and 7 all match.
  static bool Contains(const TextRange &range, int line, int column) {
    return range.line == line && range.begin <= column && column <= range.end;
  }
  template <typename Entry>
  static const Entry *EntryAt(const std::vector<Entry> &entries, int line, int column, TextRange &range) {
    // The first match in the order of the entries wins, and `range` is written just on a match.
    // TargetAt relies on this when it passes the same range to a second search.
    for (const Entry &entry : entries) {
      if (Contains(entry.definition, line, column)) {
        range = entry.definition;
        return &entry;
      }
      for (const TextRange &reference : entry.references)
        if (Contains(reference, line, column)) {
          range = reference;
          return &entry;
        }
    }
    return nullptr;
  }

  // A line or character number of the client: an integer from 0 to INT32_MAX
  // (a bad one is a bad parameter).
  static int Coordinate(const json &value) {
    // Fractions and strings fail the integer test. Handle turns the exception into an
    // invalid-parameters reply, and the limit makes the conversion to int below exact.
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > INT32_MAX)
      throw json::type_error::create(302, "a position needs two integers from 0 to 2147483647", &value);
    return int(value.get<int64_t>());
  }

  static ClientPosition PositionOf(const json &position) {
    return {Coordinate(position.at("line")), Coordinate(position.at("character"))};
  }

  // Labels are searched before names. If neither is there, the range is that of the word, which
  // Hover needs for a mnemonic; with no word it keeps its initial value, and the callers return
  // null without using it.
  Target TargetAt(const Document &document, const json &params) const {
    const int line = Coordinate(params.at("position").at("line"));
    const int column = FromClient(document, line, Coordinate(params["position"].at("character")));
    Target target;
    target.word = document.analysis.scan.WordAt(line, column);
    target.label = EntryAt(document.analysis.labels, line, column, target.range);
    if (!target.label) target.name = EntryAt(document.analysis.names, line, column, target.range);
    if (!target.label && !target.name && target.word) target.range = RangeOfWord(*target.word);
    return target;
  }

  // The type letters a variable is written with at its uses (u[x], i[x], f[x]).
  static std::string LettersOf(const Document &document, const NameInfo &name) {
    std::set<char> letters;
    // The uses come from the same compile as the lines, so the line index is valid. For a use
    // whose name begins at column 12, the bracket is at 11; going back over letters from there
    // finds the word before it, and its first letter counts, in lower case. A bracket with no
    // letter before it adds nothing. The set sorts the letters and drops repeats, as in "f, i, u".
    for (const TextRange &use : name.references) {
      const std::string &text = document.analysis.scan.lines[size_t(use.line)];
      int word = use.begin - 1;  // the '['
      while (word > 0 && std::isalpha(static_cast<unsigned char>(text[size_t(word - 1)]))) --word;
      if (word >= 0 && word < use.begin - 1)
        letters.insert(char(std::tolower(static_cast<unsigned char>(text[size_t(word)]))));
    }
    std::string list;
    for (char letter : letters) list += std::string(list.empty() ? "" : ", ") + letter;
    return list;
  }

  // ---- requests -----------------------------------------------------------------

  bool Answer(const std::string &method, const json &params, json &result) {
    using Handler = json (LanguageServer::*)(Document &, const json &);
    // The table is built once, on the first request. The capabilities in Initialize announce these
    // same requests, so a new handler needs an entry in both places.
    static const std::map<std::string, Handler> kHandlers = {
        {"textDocument/hover", &LanguageServer::Hover},
        {"textDocument/definition", &LanguageServer::Definition},
        {"textDocument/references", &LanguageServer::References},
        {"textDocument/documentSymbol", &LanguageServer::Symbols},
        {"textDocument/completion", &LanguageServer::Completion},
        {"textDocument/semanticTokens/full", &LanguageServer::SemanticTokens},
    };
    auto handler = kHandlers.find(method);
    if (handler == kHandlers.end()) return false;
    // Comes after the lookup, so an unknown method is reported as such whatever its parameters
    // are.
    Document *document = Find(params);
    result = document ? (this->*handler->second)(*document, params) : json(nullptr);
    return true;
  }

  json Hover(Document &document, const json &params) {
    const Target target = TargetAt(document, params);
    std::string text;
    if (target.label) {
      const LabelInfo &label = *target.label;
      const char *what = label.kind == BCCOMPILER_LABEL_PROCEDURE   ? "procedure"
                         : label.kind == BCCOMPILER_LABEL_ANONYMOUS ? "anonymous label"
                                                                    : "label";
      text = std::string("**") + what + "** `" + label.name + "` at address " + std::to_string(label.address);
    } else if (target.name && target.name->kind == BCCOMPILER_NAME_VARIABLE) {
      const std::string letters = LettersOf(document, *target.name);
      text = "**variable** `" + target.name->name + "`, register " + std::to_string(target.name->registerNumber);
      if (!letters.empty()) text += "\n\nused as " + letters;
      text += " (a register has no type: the letter of each operand says how it is read)";
    } else if (target.name) {
      text = "**constant** `" + target.name->name + "` = `" + target.name->value + "`";
    } else if (target.word && target.word->kind == WordKind::Mnemonic) {
      text = InstructionHover(target.word->name);
    }
    // No text means there is nothing to explain at the position, and the client gets null.
    // Otherwise target.range has been set, by the label, the name or the word.
    if (text.empty()) return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", Range(document, target.range)}};
  }

  json Definition(Document &document, const json &params) {
    const Target target = TargetAt(document, params);
    if (target.label) return Location(document, target.label->definition);
    if (target.name) return Location(document, target.name->definition);
    return nullptr;
  }

  // The uses of a label or name, its definition first when asked for.
  template <typename Entry>
  json Uses(const Document &document, const Entry &entry, bool withDeclaration) const {
    json locations = json::array();
    if (withDeclaration) locations.push_back(Location(document, entry.definition));
    for (const TextRange &reference : entry.references) locations.push_back(Location(document, reference));
    return locations;
  }

  json References(Document &document, const json &params) {
    const Target target = TargetAt(document, params);
    // Without a context, or without the flag in it, the definition is left out.
    const bool withDeclaration = params.contains("context") && params["context"].value("includeDeclaration", false);
    if (target.label) return Uses(document, *target.label, withDeclaration);
    if (target.name) return Uses(document, *target.name, withDeclaration);
    return nullptr;
  }

  json Symbols(Document &document, const json &) {
    json symbols = json::array();
    // The range sent is the whole line, and the selection is the name within it, since the
    // protocol wants the selection inside the range. If the line is not among the scanned ones,
    // the end of the selection serves as the end of the line.
    auto add = [&](const std::string &name, int kind, const std::string &detail, const TextRange &selection) {
      const auto &lines = document.analysis.scan.lines;
      const int lineEnd = size_t(selection.line) < lines.size() ? int(lines[size_t(selection.line)].size()) : selection.end;
      symbols.push_back({{"name", name},
                         {"kind", kind},
                         {"detail", detail},
                         {"range", Range(document, {selection.line, 0, lineEnd})},
                         {"selectionRange", Range(document, selection)}});
    };
    std::vector<std::pair<TextRange, json>> ordered;
    for (const LabelInfo &label : document.analysis.labels) {
      if (label.kind == BCCOMPILER_LABEL_ANONYMOUS) continue;
      const bool procedure = label.kind == BCCOMPILER_LABEL_PROCEDURE;
      add(label.name, procedure ? kSymbolFunction : kSymbolKey,
          (procedure ? "procedure at " : "label at ") + std::to_string(label.address), label.definition);
    }
    for (const NameInfo &name : document.analysis.names)
      if (name.kind == BCCOMPILER_NAME_CONSTANT) add(name.name, kSymbolConstant, name.value, name.definition);
    // Labels and constants were added as two groups, and this puts them in the order of the text.
    // The sort is stable, so labels stay ahead of constants on the same line.
    std::stable_sort(symbols.begin(), symbols.end(), [](const json &a, const json &b) {
      return a["selectionRange"]["start"]["line"].get<int>() < b["selectionRange"]["start"]["line"].get<int>();
    });
    return symbols;
  }

  json Completion(Document &document, const json &params) {
    const int line = Coordinate(params.at("position").at("line"));
    const auto &lines = document.analysis.scan.lines;
    if (size_t(line) >= lines.size()) return json::array();
    const std::string &text = lines[size_t(line)];
    // The column is held to the length of the line, so the backward search below starts within the
    // text.
    const size_t column = size_t(std::min<int>(FromClient(document, line, Coordinate(params["position"].at("character"))),
                                               int(text.size())));
    // The identifier typed so far, and what stands before it.
    size_t start = column;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) --start;
    json items = json::array();
    // Inside a bracket the character before it chooses the list. For "l[ma" with the cursor at
    // column 4, start goes back to 2, text[1] is the bracket and text[0] is 'l', so labels are
    // offered; after "i[" it would be variables. The typed part is not used to narrow the list.
    if (start > 0 && text[start - 1] == '[') {
      const char letter = start > 1 ? char(std::tolower(static_cast<unsigned char>(text[start - 2]))) : 0;
      if (letter == 'l') {
        for (const LabelInfo &label : document.analysis.labels)
          if (label.kind != BCCOMPILER_LABEL_ANONYMOUS)
            items.push_back({{"label", label.name},
                             {"kind", label.kind == BCCOMPILER_LABEL_PROCEDURE ? kCompletionFunction
                                                                               : kCompletionReference},
                             {"detail", "address " + std::to_string(label.address)}});
        for (const char *anonymous : {"@f", "@b"})
          items.push_back({{"label", anonymous}, {"kind", kCompletionReference}, {"detail", "anonymous label"}});
      } else {
        for (const NameInfo &name : document.analysis.names)
          if (name.kind == BCCOMPILER_NAME_VARIABLE)
            items.push_back({{"label", name.name},
                             {"kind", kCompletionVariable},
                             {"detail", "register " + std::to_string(name.registerNumber)}});
      }
      return items;
    }
    // Counts the blanks at the start of the line. If they reach up to the typed word, it is the
    // first on its line and may be a mnemonic or a declaration; otherwise the list is empty.
    size_t first = 0;
    while (first < start && text[first] > 0 && text[first] <= ' ') ++first;
    if (first != start) return items;  // mnemonics come first on a line
    for (const orbelisa::InstructionRow &row : orbelisa::kInstructionRows) {
      std::string forms;
      for (const std::string &form : SourceForms(row.mnemonic)) forms += (forms.empty() ? "" : ", ") + form;
      items.push_back({{"label", row.mnemonic},
                       {"kind", kCompletionKeyword},
                       {"detail", forms},
                       {"documentation", {{"kind", "markdown"}, {"value", InstructionHover(row.mnemonic)}}}});
    }
    for (const char *keyword : {"var", "def", "proc"})
      items.push_back({{"label", keyword}, {"kind", kCompletionKeyword}, {"detail", "declaration"}});
    return items;
  }

  json SemanticTokens(Document &document, const json &) {
    json data = json::array();
    int previousLine = 0, previousStart = 0;
    for (const Word &word : document.analysis.scan.words) {
      const int start = ToClient(document, word.line, word.begin);
      // The length is the difference of two converted columns, because bytes would be too many for
      // text beyond ASCII: a comment "# é" has 4 bytes but 3 UTF-16 units.
      const int length = ToClient(document, word.line, word.end) - start;
      // An empty token is skipped before previousLine and previousStart change, so the next one is
      // measured from the last token that was sent.
      if (length <= 0) continue;
      const int deltaLine = word.line - previousLine;
      data.push_back(deltaLine);
      data.push_back(deltaLine == 0 ? start - previousStart : start);
      data.push_back(length);
      data.push_back(TokenType(word.kind));
      data.push_back(word.declaration ? 1 : 0);
      previousLine = word.line;
      previousStart = start;
    }
    return {{"data", data}};
  }

  Inbox &inbox_ = ProcessInbox();
  jsonrpc::MessageWriter writer_{STDOUT_FILENO};
  std::map<std::string, Document> documents_;
  bool initialized_ = false, shutdown_ = false, utf8_ = false;
  // Set by the exit notification alone; Serve looks at it after each message and returns it.
  std::optional<int> exitStatus_;
};

}  // namespace

// The documents and their compiler contexts go with the local server when it returns; the inbox
// and its thread stay until the process ends.
int RunLanguageServer() {
  LanguageServer server;
  return server.Serve();
}

}  // namespace orbeltool
