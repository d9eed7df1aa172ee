-- CRC-32 (the reflected polynomial 0xEDB88320, as zlib computes it) of
-- standard input, read in blocks and taken one character at a time.
-- Usage: crc32.lua < FILE
-- Lua 5.4 has bit operators and LuaJIT has the bit library: the inner loop
-- is compiled from text written with the running dialect's operations, so
-- that neither pays for a call per operation that the other does not.
local function xor32(a, b)  -- arithmetic only: for the table, not the loop
  local out, bit_value = 0, 1
  for _ = 1, 32 do
    if a % 2 ~= b % 2 then out = out + bit_value end
    a, b, bit_value = (a - a % 2) / 2, (b - b % 2) / 2, bit_value * 2
  end
  return out
end
local table = {}
for i = 0, 255 do
  local c = i
  for _ = 1, 8 do
    if c % 2 == 1 then c = xor32((c - 1) / 2, 0xEDB88320) else c = c / 2 end
  end
  table[i] = math.floor(c)
end
local step = bit and "bxor(table[band(bxor(crc, block:byte(i)), 255)], rshift(crc, 8))"
                  or "table[(crc ~ block:byte(i)) & 255] ~ (crc >> 8)"
local update = load([[
local table, bxor, band, rshift = ...
return function(block, crc)
  for i = 1, #block do
    crc = ]] .. step .. [[

  end
  return crc
end]], "=crc32")(table, bit and bit.bxor, bit and bit.band, bit and bit.rshift)
local crc = 0xFFFFFFFF
while true do
  local block = io.read(65536)
  if not block then break end
  crc = update(block, crc)
end
print(string.format("%d", xor32(crc % 4294967296, 0xFFFFFFFF)))
