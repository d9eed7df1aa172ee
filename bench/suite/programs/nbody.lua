-- N-body: the sun and the four Jovian planets, advanced N steps of 0.01
-- days; prints trunc(-energy * 1e9) of the final energy (double precision).
-- Usage: nbody.lua N
local sqrt = math.sqrt
local n = tonumber(arg[1]) or 1000
local pi = 3.141592653589793
local solarMass = 4 * pi * pi
local daysPerYear = 365.24

local function body(x, y, z, vx, vy, vz, mass)
  return {x = x, y = y, z = z, vx = vx * daysPerYear, vy = vy * daysPerYear, vz = vz * daysPerYear,
          mass = mass * solarMass}
end

local bodies = {
  body(0, 0, 0, 0, 0, 0, 1),
  body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
       1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04),
  body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
       -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04),
  body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
       2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05),
  body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
       2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05),
}
local count = #bodies

local function advance(dt)
  for i = 1, count do
    local bi = bodies[i]
    local xi, yi, zi, vxi, vyi, vzi, mi = bi.x, bi.y, bi.z, bi.vx, bi.vy, bi.vz, bi.mass
    for j = i + 1, count do
      local bj = bodies[j]
      local dx, dy, dz = xi - bj.x, yi - bj.y, zi - bj.z
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      local mm = bj.mass * mag
      vxi, vyi, vzi = vxi - dx * mm, vyi - dy * mm, vzi - dz * mm
      mm = mi * mag
      bj.vx, bj.vy, bj.vz = bj.vx + dx * mm, bj.vy + dy * mm, bj.vz + dz * mm
    end
    bi.vx, bi.vy, bi.vz = vxi, vyi, vzi
  end
  for i = 1, count do
    local b = bodies[i]
    b.x, b.y, b.z = b.x + dt * b.vx, b.y + dt * b.vy, b.z + dt * b.vz
  end
end

local function energy()
  local e = 0
  for i = 1, count do
    local bi = bodies[i]
    e = e + 0.5 * bi.mass * (bi.vx * bi.vx + bi.vy * bi.vy + bi.vz * bi.vz)
    for j = i + 1, count do
      local bj = bodies[j]
      local dx, dy, dz = bi.x - bj.x, bi.y - bj.y, bi.z - bj.z
      e = e - bi.mass * bj.mass / sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

-- Offset the sun's momentum so that the system's is zero.
local px, py, pz = 0, 0, 0
for i = 1, count do
  local b = bodies[i]
  px, py, pz = px + b.vx * b.mass, py + b.vy * b.mass, pz + b.vz * b.mass
end
bodies[1].vx, bodies[1].vy, bodies[1].vz = -px / solarMass, -py / solarMass, -pz / solarMass

for _ = 1, n do advance(0.01) end
print(string.format("%d", math.floor(energy() * -1e9)))
