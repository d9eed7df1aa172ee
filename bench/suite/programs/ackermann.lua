-- The Ackermann function A(m, n), computed by its recursive definition
-- reps times; prints the sum. Usage: ackermann.lua M N REPS
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end
local m, n, total = tonumber(arg[1]) or 2, tonumber(arg[2]) or 3, 0
for _ = 1, tonumber(arg[3]) or 1 do total = total + ack(m, n) end
print(string.format("%d", total % 4294967296))
