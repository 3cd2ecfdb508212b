" Kiv indents with spaces (a tab is a stray character) and comments with //.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal expandtab shiftwidth=2 softtabstop=2 tabstop=2 autoindent
setlocal commentstring=//\ %s comments=://

let b:undo_ftplugin = "setlocal expandtab< shiftwidth< softtabstop< tabstop< autoindent< commentstring< comments<"
