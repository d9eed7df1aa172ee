"""Small Orbel programs: those the Python examples run, and those the
package's tests share (bindings/python/tests import this module).

Each is the source text; orbel.compile() makes it an image.
"""

# Reads a count n on port 4, then n numbers; writes the running maximum after
# each number and the sum at the end.
STATISTICS = """var {[n], [i], [x], [best], [sum]}
siop 4
in u[n]
set u[i] 0
next:
cmp u[n]
jnl u[i] l[done]
siop 4
in u[x]
add u[sum] u[sum] u[x]
cmp u[best]
jng u[x] l[keep]
set u[best] u[x]
keep:
siop 0
out u[best]
inc u[i]
jmp l[next]
done:
out u[sum]
exit 0
"""

# The Collatz sequence's length from its input; runs long for big inputs.
COLLATZ = """var {[x], [steps], [half], [rest]}
siop 4
in u[x]
siop 0
loop:
cmp 1
je u[x] l[done]
inc u[steps]
mod u[rest] u[x] 2
cmp 0
je u[rest] l[even]
mul u[x] u[x] 3
inc u[x]
jmp l[loop]
even:
div u[x] u[x] 2
jmp l[loop]
done:
out u[steps]
exit 0
"""

# Counts to the input and writes a checksum: a long run for slicing.
SPIN = """var {[limit], [i], [mix]}
siop 4
in u[limit]
siop 0
loop:
cmp u[limit]
jnl u[i] l[done]
mul u[mix] u[mix] 31
add u[mix] u[mix] u[i]
inc u[i]
jmp l[loop]
done:
out u[mix] u[i]
exit 0
"""

# Writes 1, 2, 3, ... to port 1 without end (siop, then 3 instructions a round).
COUNT_FOREVER = """var {[a]}
siop 1
loop:
inc u[a]
out u[a]
jmp l[loop]
"""

# Reads x and y on port 4, writes x + y on port 0, exits with 7.
ADD_TWO = """var {[x], [y], [sum]}
siop 4
in u[x] u[y]
add u[sum] u[x] u[y]
siop 0
out u[sum]
exit 7
"""

# Sums 1..n on the data stack through a procedure; n is read on port 4 and
# the sum written on port 0; an array of n cells holds 1..n.
SUM_TO = """var {[n], [i], [total], [cells], [value]}
siop 4
in u[n]
siop 0
anew u[cells] u[n]
set u[i] 0
fill:
cmp u[n]
jnl u[i] l[summed]
add u[value] u[i] 1
aset u[cells] u[value] u[i]
push u[value]
call l[accumulate]
inc u[i]
jmp l[fill]
summed:
out u[total]
exit 0
proc accumulate {[k]}
add u[total] u[total] u[k]
ret 0
"""
