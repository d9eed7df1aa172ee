-- Sieve of Eratosthenes on an array, repeated: the total number of primes
-- below N over all repetitions. Usage: sieve.lua N REPS
local n = tonumber(arg[1]) or 1000
local reps = tonumber(arg[2]) or 1
local total = 0
for _ = 1, reps do
  local crossed = {}
  for i = 0, n - 1 do crossed[i] = 0 end
  local i = 2
  while i * i < n do
    if crossed[i] == 0 then
      for j = i * i, n - 1, i do crossed[j] = 1 end
    end
    i = i + 1
  end
  local composites = 0
  for k = 2, n - 1 do composites = composites + crossed[k] end
  if n > 2 then total = total + (n - 2 - composites) end
end
print(string.format("%d", total))
