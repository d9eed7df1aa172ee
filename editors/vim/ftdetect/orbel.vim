" Orbel sources end in .orb.
autocmd BufNewFile,BufRead *.orb setfiletype orbel
