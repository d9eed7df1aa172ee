-- Fannkuch-redux: over every permutation of 1..N, in the order of the
-- count-array algorithm, the number of prefix reversals until 1 comes first;
-- prints checksum * 100 + the largest count, where the checksum adds the
-- counts of even-numbered permutations and subtracts those of odd-numbered
-- ones (32-bit wrap). Usage: fannkuch.lua N
local n = tonumber(arg[1]) or 7
local perm1, perm, count = {}, {}, {}
for i = 0, n - 1 do perm1[i] = i end
local maxFlips, checksum, permIndex, r = 0, 0, 0, n
while true do
  while r ~= 1 do
    count[r - 1] = r
    r = r - 1
  end
  for i = 0, n - 1 do perm[i] = perm1[i] end
  local flips = 0
  local k = perm[0]
  while k ~= 0 do
    local lo, hi = 0, k
    while lo < hi do
      perm[lo], perm[hi] = perm[hi], perm[lo]
      lo, hi = lo + 1, hi - 1
    end
    flips = flips + 1
    k = perm[0]
  end
  if flips > maxFlips then maxFlips = flips end
  if permIndex % 2 == 0 then checksum = checksum + flips else checksum = checksum - flips end
  -- The next permutation: rotate the first r + 1 elements until a count is left.
  while true do
    if r == n then
      print(string.format("%d", (checksum * 100 + maxFlips) % 4294967296))
      return
    end
    local first = perm1[0]
    for i = 0, r - 1 do perm1[i] = perm1[i + 1] end
    perm1[r] = first
    count[r] = count[r] - 1
    if count[r] > 0 then break end
    r = r + 1
  end
  permIndex = permIndex + 1
end
