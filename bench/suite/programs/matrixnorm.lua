-- Spectral norm: the largest singular value of the infinite matrix
-- A(i,j) = 1 / ((i+j)(i+j+1)/2 + i + 1), cut to N x N, by ten rounds of the
-- power method on AᵀA; prints trunc(norm * 1e9) (double precision).
-- Usage: matrixnorm.lua N
local n = tonumber(arg[1]) or 100

local function a(i, j)
  local k = i + j
  return 1.0 / (math.floor(k * (k + 1) / 2) + i + 1)
end

local function multiply(v, out, transposed)
  for i = 0, n - 1 do
    local sum = 0.0
    for j = 0, n - 1 do
      local t = transposed and a(j, i) or a(i, j)
      sum = sum + t * v[j]
    end
    out[i] = sum
  end
end

local function multiplyAtA(v, out, scratch)
  multiply(v, scratch, false)
  multiply(scratch, out, true)
end

local u, v, w = {}, {}, {}
for i = 0, n - 1 do u[i] = 1.0 end
for _ = 1, 10 do
  multiplyAtA(u, v, w)
  multiplyAtA(v, u, w)
end
local vbv, vv = 0.0, 0.0
for i = 0, n - 1 do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print(string.format("%d", math.floor(math.sqrt(vbv / vv) * 1e9)))
