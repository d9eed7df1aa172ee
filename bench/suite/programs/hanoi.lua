-- Towers of Hanoi: the moves of n disks from peg 0 to peg 2, folded into a
-- hash (hash = hash * 33 + from * 3 + to, 32-bit wrap). Usage: hanoi.lua N
local hash = 0
local function move(n, from, to, via)
  if n == 0 then return end
  move(n - 1, from, via, to)
  hash = (hash * 33 + from * 3 + to) % 4294967296
  move(n - 1, via, to, from)
end
move(tonumber(arg[1]) or 10, 0, 2, 1)
print(string.format("%d", hash))
