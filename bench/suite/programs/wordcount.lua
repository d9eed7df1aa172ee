-- Word count of standard input, read in blocks and taken one character at
-- a time: lines (line feeds), words (runs of characters other than space,
-- tab, CR and LF) and bytes, printed as (lines * 65599 + words) * 65599 +
-- bytes (32-bit wrap). Usage: wordcount.lua < FILE
local lines, words, bytes, inword = 0, 0, 0, false
local byte = string.byte
while true do
  local block = io.read(65536)
  if not block then break end
  for i = 1, #block do
    local c = byte(block, i)
    if c == 10 then lines = lines + 1 end
    if c == 32 or c == 10 or c == 9 or c == 13 then
      inword = false
    elseif not inword then
      inword = true
      words = words + 1
    end
  end
  bytes = bytes + #block
end
print(string.format("%d", ((lines * 65599 + words) % 4294967296 * 65599 + bytes) % 4294967296))
