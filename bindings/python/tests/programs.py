"""Small programs the tests share."""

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
