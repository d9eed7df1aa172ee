-- Mandelbrot-style float loop: escape counts (at most 50 iterations) over the
-- grid [-2,1) x [-1,1) with RES points per unit, summed over REPS passes.
-- Usage: mandel.lua RES REPS
local res = tonumber(arg[1]) or 16
local reps = tonumber(arg[2]) or 1
local maxIterations = 50
local step = 1.0 / res
local total = 0
for _ = 1, reps do
  for y = 0, 2 * res - 1 do
    local ci = y * step - 1.0
    for x = 0, 3 * res - 1 do
      local cr = x * step - 2.0
      local zr, zi, k = 0.0, 0.0, 0
      while k < maxIterations do
        local zr2, zi2 = zr * zr, zi * zi
        if zr2 + zi2 > 4.0 then break end
        zi = zr * zi
        zi = zi + zi + ci
        zr = zr2 - zi2 + cr
        k = k + 1
      end
      total = total + k
    end
  end
end
print(string.format("%d", total))
