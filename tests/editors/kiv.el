;; Kiv in Emacs with eglot (built into Emacs 29; on Emacs 28 install eglot, for
;; example Debian's elpa-eglot): add this to your init file, with kiv-lsp on your
;; exec-path (or give its full path below).
(define-derived-mode kiv-mode prog-mode "Kiv"
  "Major mode for Kiv source files."
  ;; Kiv indents with spaces; a tab is a stray character.
  (setq-local indent-tabs-mode nil)
  (setq-local tab-width 2)
  (setq-local comment-start "// "))
(add-to-list 'auto-mode-alist '("\\.kiv\\'" . kiv-mode))
(require 'eglot)
(add-to-list 'eglot-server-programs '(kiv-mode . ("kiv-lsp")))
(add-hook 'kiv-mode-hook #'eglot-ensure)
