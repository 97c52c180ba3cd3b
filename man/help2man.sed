# help2man.sed -- the programs' --help as help2man reads a synopsis: the
# usage line as "Usage:", each further form of it as "  or: PROGRAM ...",
# and a form's continuation ("   [--opt]" on a line of its own) joined to it.
:a
N
$!ba
s/\n \{8,\}\[/ [/g
s/\(^\|\n\)usage:/\1Usage:/
s/\n \{2,\}\(binbot-[a-z-]*\) /\n  or: \1 /g
