;; Kiv in Emacs with eglot (built into Emacs 29; on Emacs 28 install eglot, for
;; example Debian's elpa-eglot): add this to your init file, with kiv-lsp on your
;; exec-path (or give its full path below) and the Kiv repository cloned at
;; ~/kiv (or change the load-path line).
(add-to-list 'load-path (expand-file-name "~/kiv/editors/emacs"))
(require 'kiv-mode)  ; colouring, // comments, indentation by spaces
(require 'eglot)

;; eglot sends exit and then at once kills the server, which shows as
;; "Server exited with status 9".  kiv-lsp ends within milliseconds of exit, so
;; let it: wait up to a second for that, and report only an unclean end.
(defclass kiv-eglot-server (eglot-lsp-server) ()
  :documentation "kiv-lsp, given time to end by itself after exit.")
(cl-defmethod jsonrpc-shutdown :before ((server kiv-eglot-server) &optional _cleanup)
  (when (eglot--shutdown-requested server)
    (let ((proc (jsonrpc--process server))
          (deadline (+ (float-time) 1.0)))
      ;; Until jsonrpc's sentinel has run, which can be a moment after the end.
      (let ((inhibit-message t))
        (while (and (not (process-get proc 'jsonrpc-sentinel-cleanup-started))
                    (< (float-time) deadline))
          (accept-process-output nil 0.01)))
      (unless (or (process-live-p proc)
                  (and (eq (process-status proc) 'exit) (zerop (process-exit-status proc))))
        (message "[jsonrpc] Server exited with status %s" (process-exit-status proc))))))
(add-to-list 'eglot-server-programs '(kiv-mode . (kiv-eglot-server "kiv-lsp")))
(add-hook 'kiv-mode-hook #'eglot-ensure)
