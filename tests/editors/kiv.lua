-- Kiv in Neovim (0.7 or later): put this in ~/.config/nvim/init.lua, with
-- kiv-lsp on your PATH (or give its full path in `cmd`).
vim.api.nvim_create_autocmd({ "BufNewFile", "BufRead" }, { pattern = "*.kiv", command = "setfiletype kiv" })

local kiv_client
vim.api.nvim_create_autocmd("FileType", {
  pattern = "kiv",
  callback = function(args)
    -- Kiv indents with spaces; a tab is a stray character.
    vim.bo[args.buf].expandtab = true
    vim.bo[args.buf].shiftwidth = 2
    vim.bo[args.buf].softtabstop = 2
    if not kiv_client or vim.lsp.client_is_stopped(kiv_client) then
      kiv_client = vim.lsp.start_client({
        name = "kiv-lsp",
        cmd = { "kiv-lsp" },
        root_dir = vim.fn.getcwd(),
        init_options = { inlayHints = { variableTypes = true, parameterTypes = true } },
      })
    end
    if kiv_client then vim.lsp.buf_attach_client(args.buf, kiv_client) end
  end,
})
