" Kiv syntax colouring for editors that do not ask the server for semantic
" tokens: keywords, literals, strings with ${...} holes, comments, type names
" and operators.
if exists("b:current_syntax")
  finish
endif

syn keyword kivKeyword if then else match when is as has val var type import export foreign
syn keyword kivBoolean true false
syn keyword kivNull null
" `from` is a keyword only between an import list and its module path.
syn match kivKeyword /\<from\>\ze\s*"/

" Capitalised names are types (String, Map, declared types).
syn match kivType /\<\u[A-Za-z0-9_]*\>/

syn match kivOperator /=>\|==\|!=\|<=\|>=\|&&\|||\|??\|\.\.\.\|[-+*/%^~!<>=|&]/

syn match kivNumber /\<\d[0-9_]*\%(\.\d[0-9_]*\)\=\%([eE][+-]\=\d\+\)\=\%([fiu]\d*\)\=\>/
syn match kivNumber /\<0[xX][0-9A-Fa-f_]\+\%([iu]\d*\)\=\>/
syn match kivNumber /\<0[oO][0-7_]\+\%([iu]\d*\)\=\>/
syn match kivNumber /\<0[bB][01_]\+\%([iu]\d*\)\=\>/

" A hole holds any expression, strings and braces included.
syn cluster kivExpr contains=kivKeyword,kivBoolean,kivNull,kivType,kivOperator,kivNumber,kivString,kivBraces
syn region kivBraces start=/{/ end=/}/ contained transparent contains=@kivExpr
syn region kivInterpolation matchgroup=kivInterpolationDelimiter start=/\${/ end=/}/ contained contains=@kivExpr
syn match kivEscape /\\\%(u{[+0-9A-Fa-f]*}\|.\)/ contained
syn region kivString start=/"/ end=/"/ contains=kivEscape,kivInterpolation,@Spell

" Last, so that `//` is a comment rather than two operators.
syn keyword kivTodo TODO FIXME XXX NOTE contained
syn match kivComment "//.*$" contains=kivTodo,@Spell

hi def link kivKeyword Keyword
hi def link kivBoolean Boolean
hi def link kivNull Constant
hi def link kivType Type
hi def link kivOperator Operator
hi def link kivNumber Number
hi def link kivString String
hi def link kivEscape SpecialChar
hi def link kivInterpolationDelimiter Delimiter
hi def link kivTodo Todo
hi def link kivComment Comment

let b:current_syntax = "kiv"
