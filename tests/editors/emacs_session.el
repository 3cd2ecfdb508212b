;; Driven by run_emacs after the README's snippet (kiv.el), which loads the
;; repository's editors/emacs/kiv-mode.el: checks faces at chosen positions,
;; opens a file with an error and waits for its diagnostic, formats a badly
;; formatted buffer through eglot's own apply-edits, and shuts the server down
;; the way eglot does, expecting it to end by itself with status 0.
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

(defun kiv-test-face-at (context word)
  "The face at the first WORD of the first line holding CONTEXT."
  (save-excursion
    (goto-char (point-min))
    (unless (search-forward context nil t)
      (kiv-test-fail "no line holds %s" context))
    (goto-char (match-beginning 0))
    (search-forward word)
    (get-text-property (match-beginning 0) 'face)))

(defun kiv-test-faces (file cases)
  (find-file (expand-file-name file (getenv "KIV_EDITOR_WS")))
  (font-lock-ensure)
  (dolist (c cases)
    (let ((got (kiv-test-face-at (nth 0 c) (nth 1 c))))
      (unless (equal got (nth 2 c))
        (kiv-test-fail "%s: %S in %S has face %S, not %S" file (nth 1 c) (nth 0 c) got (nth 2 c))))))

(kiv-test-faces
 "greet.kiv"
 '(("// Greetings shared" "Greetings" font-lock-comment-face)
   ("import { print } from \"std/io\"" "import" font-lock-keyword-face)
   ("import { print } from \"std/io\"" "from" font-lock-keyword-face)
   ("import { print } from \"std/io\"" "std/io" font-lock-string-face)
   ("export val greeting" "val" font-lock-keyword-face)
   ("(name: String)" "String" font-lock-type-face)
   (") => print" "=>" kiv-operator-face)
   ("\"${greeting}, ${name}!\"" "${" kiv-hole-delimiter-face)
   ("\"${greeting}, ${name}!\"" "greeting" nil)
   ("\"${greeting}, ${name}!\"" ", " font-lock-string-face)))
(kiv-test-faces
 "lenses.kiv"
 '(("toBe(expect(1 + 1), 2)" "1" font-lock-constant-face)
   ("suite(\"maths\"" "maths" font-lock-string-face)))
;; An edit above text already coloured recolours it: a quote typed at the top
;; opens a string that runs to the next quote, and deleting it ends that.
(find-file (expand-file-name "greet.kiv" (getenv "KIV_EDITOR_WS")))
(goto-char (point-min))
(insert "\"")
(font-lock-ensure)
(unless (eq (kiv-test-face-at "// Greetings shared" "Greetings") 'font-lock-string-face)
  (kiv-test-fail "greet.kiv: a quote typed at the top did not open a string"))
(goto-char (point-min))
(delete-char 1)
(font-lock-ensure)
(unless (eq (kiv-test-face-at "(name: String)" "String") 'font-lock-type-face)
  (kiv-test-fail "greet.kiv: deleting the quote did not recolour the text"))
(set-buffer-modified-p nil)
(unless (and (eq major-mode 'kiv-mode) (not indent-tabs-mode) (equal comment-start "// "))
  (kiv-test-fail "kiv-mode did not set space indentation and // comments"))
(princ "faces at 12 positions as expected\n")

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

(let* ((server (eglot-current-server))
       (proc (jsonrpc--process server))
       (start (float-time)))
  (eglot-shutdown server)
  (princ (format "eglot-shutdown took %.0f ms\n" (* 1000 (- (float-time) start))))
  (unless (and (eq (process-status proc) 'exit) (zerop (process-exit-status proc)))
    (kiv-test-fail "after eglot-shutdown the server's status is %s %s"
                   (process-status proc) (process-exit-status proc)))
  (princ "kiv-lsp ended by itself with status 0 after eglot-shutdown\n"))
(kill-emacs 0)
