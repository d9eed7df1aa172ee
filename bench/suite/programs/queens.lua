-- N-queens: the number of ways to place n queens on an n x n board so that
-- none attacks another, by a recursive search row by row with arrays that
-- mark the taken columns and diagonals, repeated reps times (the total is
-- printed). Usage: queens.lua N REPS
local n = math.min(tonumber(arg[1]) or 8, 32)
local reps = tonumber(arg[2]) or 1
local solutions = 0
local column, rising, falling = {}, {}, {}
for i = 0, 2 * n do column[i], rising[i], falling[i] = 0, 0, 0 end
local function place(row)
  if row == n then
    solutions = solutions + 1
    return
  end
  for c = 0, n - 1 do
    local up, down = row + c, row + n - 1 - c
    if column[c] == 0 and rising[up] == 0 and falling[down] == 0 then
      column[c], rising[up], falling[down] = 1, 1, 1
      place(row + 1)
      column[c], rising[up], falling[down] = 0, 0, 0
    end
  end
end
for _ = 1, reps do place(0) end
print(string.format("%d", solutions))
