" Vim syntax file for Orbel sources (*.orb).
if exists("b:current_syntax")
  finish
endif

syntax match orbelComment "#.*$"
syntax match orbelLabel "^\s*\(\h\w*\|@@\):\ze\(\s\|#\|$\)"
syntax match orbelDeclaration "^\s*\(var\|def\|proc\)\>"
syntax match orbelMnemonic "^\s*\<\(exit\|set\|add\|sub\|div\|mul\|mod\|and\|or\|xor\|not\|band\|bor\|bxor\|bnot\|shl\|shr\|push\|pop\|inc\|dec\|itf\|fti\|jmp\|je\|jne\|jg\|jl\|jng\|jnl\|call\|ret\|cmp\|siop\|in\|out\|anew\|aset\|aget\|afree\)\>"
syntax match orbelLabelRef "\<[lL]\[\(@[fFbB]\|\h\w*\)\]"
syntax match orbelRegister "\<[uUiIfF]\[\h\w*\]"
syntax match orbelNumber "\$\x\+\>\|\<\d\+\(\.\d*\)\=\(e\d\+\)\=\>"
syntax region orbelQuoted start=+"+ end=+"+ oneline

highlight default link orbelComment Comment
highlight default link orbelLabel Label
highlight default link orbelDeclaration Keyword
highlight default link orbelMnemonic Statement
highlight default link orbelLabelRef Label
highlight default link orbelRegister Identifier
highlight default link orbelNumber Number
highlight default link orbelQuoted Number

let b:current_syntax = "orbel"
