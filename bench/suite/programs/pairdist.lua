-- Pair distances: n points with coordinates from a linear congruential
-- generator (multiples of 1/65536 in [0, 1)), the sum of the distances of
-- all pairs, row by row, computed reps times; prints reps * trunc(sum *
-- 100). Double precision. Usage: pairdist.lua N REPS
local n = tonumber(arg[1]) or 10
local reps = tonumber(arg[2]) or 1
local sqrt = math.sqrt
-- The generator's step, exact in doubles too (LuaJIT's numbers): the
-- product is taken in two halves of 16 bits, each below 2^53.
local function step(seed)
  local low = seed % 65536
  local high = (seed - low) / 65536
  return (low * 1103515245 + high * 1103515245 % 65536 * 65536 + 12345) % 4294967296
end
local result = 0
for _ = 1, reps do
  local x, y, seed = {}, {}, 2024
  for i = 1, n do
    seed = step(seed)
    x[i] = math.floor(seed / 65536) % 65536 / 65536
    seed = step(seed)
    y[i] = math.floor(seed / 65536) % 65536 / 65536
  end
  local total = 0.0
  for i = 1, n do
    local row, xi, yi = 0.0, x[i], y[i]
    for j = i + 1, n do
      local dx, dy = xi - x[j], yi - y[j]
      row = row + sqrt(dx * dx + dy * dy)
    end
    total = total + row
  end
  result = result + math.floor(total * 100)
end
print(string.format("%d", result % 4294967296))
