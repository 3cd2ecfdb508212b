" Kiv source files end in .kiv.
autocmd BufNewFile,BufRead *.kiv setfiletype kiv
