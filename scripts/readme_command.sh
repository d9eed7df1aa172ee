#!/usr/bin/env bash
# Prints one of the README's two commands: the line of the code block that
# follows "<!-- NAME command -->" in README.md (NAME: main or test). CI runs
# the test command through this, so README and CI cannot differ.
set -euo pipefail
name=${1:?usage: readme_command.sh main|test}
readme="$(dirname "$0")/../README.md"
command=$(awk -v marker="<!-- $name command -->" '
  $0 == marker { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  found && inside { print; exit }' "$readme")
if [ -z "$command" ]; then
  echo "readme_command.sh: no '<!-- $name command -->' code block in $readme" >&2
  exit 1
fi
printf '%s\n' "$command"
