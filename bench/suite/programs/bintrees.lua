-- Binary trees: complete trees of two-element nodes made, walked and
-- dropped. A stretch tree of depth max + 1, a long-lived tree of depth max,
-- and for every depth d = 4, 6, ..., max, 2^(max - d + 4) trees of depth d;
-- prints the sum of all node counts. Usage: bintrees.lua MAX
local function make(depth)
  if depth == 0 then return {} end
  return {make(depth - 1), make(depth - 1)}
end
local function check(node)
  if node[1] == nil then return 1 end
  return 1 + check(node[1]) + check(node[2])
end
local max = tonumber(arg[1]) or 6
local total = check(make(max + 1))
local longlived = make(max)
for d = 4, max, 2 do
  for _ = 1, 2 ^ (max - d + 4) do total = total + check(make(d)) end
end
total = total + check(longlived)
print(string.format("%d", total % 4294967296))
