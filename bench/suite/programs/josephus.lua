-- The Josephus problem on a circular linked list kept in an array: n people
-- in a circle, every k-th is taken out until one is left; prints the
-- survivor's number (1 to n). Usage: josephus.lua N K
local n = tonumber(arg[1]) or 10
local k = tonumber(arg[2]) or 3
if n == 0 or k == 0 then print("0") return end
local next = {}
for i = 0, n - 1 do next[i] = (i + 1) % n end
local before = n - 1
for _ = n, 2, -1 do
  for _ = 2, k do before = next[before] end
  next[before] = next[next[before]]
end
print(string.format("%d", before + 1))
