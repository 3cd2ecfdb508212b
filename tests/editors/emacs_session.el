;; Driven by run_emacs after the README's snippet (kiv.el): opens a file with an
;; error and waits for its diagnostic, then formats a badly formatted buffer
;; through eglot's own apply-edits and compares the buffer.
(require 'flymake)
(defun kiv-test-fail (fmt &rest args)
  (princ (concat "FAIL: " (apply #'format fmt args) "\n") #'external-debugging-output)
  (kill-emacs 1))

(defun kiv-test-wait (pred seconds)
  (let ((deadline (+ (float-time) seconds)))
    (while (and (not (funcall pred)) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    (funcall pred)))

(defun kiv-test-open (name)
  (find-file (expand-file-name name (getenv "KIV_EDITOR_WS")))
  ;; eglot-ensure connects from the command loop, which batch mode does not run.
  (run-hooks 'post-command-hook)
  (unless (kiv-test-wait (lambda () (eglot-current-server)) 20)
    (kiv-test-fail "eglot did not connect for %s" name)))

(kiv-test-open "broken.kiv")
(unless (kiv-test-wait (lambda () (flymake-diagnostics)) 20)
  (kiv-test-fail "no diagnostic arrived for broken.kiv"))
(let ((d (car (flymake-diagnostics))))
  (unless (eq (flymake-diagnostic-type d) 'eglot-error)
    (kiv-test-fail "first diagnostic is not an error: %s" (flymake-diagnostic-text d)))
  (princ (format "diagnostic broken.kiv: %s\n" (flymake-diagnostic-text d))))

(kiv-test-open "messy.kiv")
(eglot-format-buffer)
(let ((got (buffer-string))
      (want (with-temp-buffer
              (insert-file-contents (expand-file-name "messy.expected" (getenv "KIV_EDITOR_WS")))
              (buffer-string))))
  (unless (string= got want)
    (kiv-test-fail "formatted buffer differs:\n%s\n-- expected --\n%s" got want)))
(princ "formatted messy.kiv as expected\n")
(kill-emacs 0)
