-- Counting loop: sum of 0..n-1 with 32-bit wrap. Usage: loop.lua N
local n = tonumber(arg[1]) or 1000
local sum = 0
for i = 0, n - 1 do
  sum = sum + i
  if sum >= 4294967296 then sum = sum - 4294967296 end
end
print(string.format("%d", sum))
