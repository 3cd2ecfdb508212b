;;; kiv-mode.el --- Major mode for Kiv source files  -*- lexical-binding: t; -*-

;;; Commentary:

;; Colouring for Kiv (keywords, literals, strings with ${...} holes, comments,
;; type names and operators) that works without semantic tokens, `//'
;; comments, and indentation by spaces.  The language server is attached by
;; eglot; see the README for the set-up.

;;; Code:

(defgroup kiv nil
  "Kiv language support."
  :group 'languages)

(defface kiv-operator-face
  '((t :inherit font-lock-builtin-face))
  "Face for Kiv operators."
  :group 'kiv)

(defface kiv-hole-delimiter-face
  '((t :inherit font-lock-preprocessor-face))
  "Face for the `${' and `}' around an expression in a string."
  :group 'kiv)

(defconst kiv-keywords
  '("if" "then" "else" "match" "when" "is" "as" "has" "val" "var" "type"
    "import" "export" "foreign")
  "Kiv's reserved words, other than the literals.")

(defconst kiv-font-lock-keywords
  `((,(regexp-opt kiv-keywords 'symbols) . font-lock-keyword-face)
    ;; `from' is a keyword only between an import list and its module path.
    ("\\_<\\(from\\)[ \t]*\"" 1 font-lock-keyword-face)
    (,(regexp-opt '("true" "false" "null") 'symbols) . font-lock-constant-face)
    ("\\_<[A-Z][A-Za-z0-9_]*\\_>" . font-lock-type-face)
    (,(concat "\\_<\\(?:0[xX][0-9A-Fa-f_]+\\|0[oO][0-7_]+\\|0[bB][01_]+"
              "\\|[0-9][0-9_]*\\(?:\\.[0-9][0-9_]*\\)?\\(?:[eE][+-]?[0-9]+\\)?\\)"
              "\\(?:[fiu][0-9]*\\)?\\_>")
     . font-lock-constant-face)
    (kiv--match-hole-delimiter 0 'kiv-hole-delimiter-face t)
    ("=>\\|==\\|!=\\|<=\\|>=\\|&&\\|||\\|\\?\\?\\|\\.\\.\\.\\|[-+*/%^~!<>=|&]"
     . 'kiv-operator-face))
  "What `kiv-mode' colours beyond strings and comments.")

(defvar kiv-mode-syntax-table
  (let ((table (make-syntax-table)))
    ;; Strings are marked by `kiv--syntax-propertize', which knows holes.
    (modify-syntax-entry ?\" "." table)
    (modify-syntax-entry ?\\ "\\" table)
    (modify-syntax-entry ?/ ". 12" table)
    (modify-syntax-entry ?\n ">" table)
    (modify-syntax-entry ?_ "_" table)
    (dolist (c '(?+ ?- ?* ?% ?^ ?~ ?! ?< ?> ?= ?| ?& ?? ?$))
      (modify-syntax-entry c "." table))
    table)
  "Syntax table of `kiv-mode'.")

;; Each boundary of a string's literal text is a string fence: the opening and
;; closing quotes, the `$' that opens a hole and the `}' that closes it.  Text
;; between two fences is string, so a hole's expression (nested strings
;; included) is coloured as code.  The scan keeps a stack of what is open:
;; `string', or a hole with the number of braces open inside it.

(defvar-local kiv--scan-end nil
  "Where the last scan for string boundaries stopped.")
(defvar-local kiv--scan-stack nil
  "What was open at `kiv--scan-end'.")

(defconst kiv--fence (string-to-syntax "|"))
(defconst kiv--punctuation (string-to-syntax "."))

(defun kiv--scan (to stack mark)
  "Scan from point to TO with STACK open; return the stack at TO.
With MARK, put string fences on the boundaries found."
  (while (and (< (point) to)
              (re-search-forward (if (eq (car stack) 'string) "[\"\\\\]\\|\\${" "[\"{}]\\|//") to t))
    (let ((hit (match-string 0))
          (at (match-beginning 0)))
      (cond
       ((equal hit "\\") (forward-char 1))
       ((equal hit "//")
        ;; A comment, except inside a hole, where it is two operators.
        (unless stack (end-of-line)))
       ((equal hit "\"")
        (when mark (put-text-property at (1+ at) 'syntax-table kiv--fence))
        (setq stack (if (eq (car stack) 'string) (cdr stack) (cons 'string stack))))
       ((equal hit "${")
        (when mark
          (put-text-property at (1+ at) 'syntax-table kiv--fence)
          (put-text-property (1+ at) (+ at 2) 'syntax-table kiv--punctuation))
        (setq stack (cons 0 (cdr stack))))
       ((not (numberp (car stack))))    ; braces outside holes only nest
       ((equal hit "{") (setq stack (cons (1+ (car stack)) (cdr stack))))
       ((> (car stack) 0) (setq stack (cons (1- (car stack)) (cdr stack))))
       (t
        (when mark (put-text-property at (1+ at) 'syntax-table kiv--fence))
        (setq stack (cons 'string (cdr stack)))))))
  (goto-char (max (point) to))
  stack)

(defun kiv--syntax-propertize (start end)
  "Mark the string boundaries between START and END."
  (let ((stack (if (eql start kiv--scan-end)
                   kiv--scan-stack
                 (goto-char (point-min))
                 (kiv--scan start nil nil))))
    (goto-char start)
    (setq kiv--scan-stack (kiv--scan end stack t)
          kiv--scan-end (point))))

(defun kiv--match-hole-delimiter (limit)
  "Find the next `${' or hole-closing `}' before LIMIT, for font-lock."
  (let (found)
    (while (and (not found) (re-search-forward "\\${\\|}" limit t))
      (let ((at (match-beginning 0)))
        (when (equal (get-text-property at 'syntax-table) kiv--fence)
          (setq found t))))
    found))

;;;###autoload
(define-derived-mode kiv-mode prog-mode "Kiv"
  "Major mode for Kiv source files."
  :syntax-table kiv-mode-syntax-table
  (setq-local font-lock-defaults '(kiv-font-lock-keywords))
  (setq-local syntax-propertize-function #'kiv--syntax-propertize)
  (setq-local comment-start "// ")
  (setq-local comment-end "")
  (setq-local comment-start-skip "//+[ \t]*")
  ;; Kiv indents with spaces; a tab is a stray character.  Indentation is
  ;; meaning, so a new line keeps the one above and TAB steps by two.
  (setq-local indent-tabs-mode nil)
  (setq-local tab-width 2)
  (setq-local standard-indent 2)
  (setq-local indent-line-function #'indent-relative)
  (setq-local electric-indent-inhibit t))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.kiv\\'" . kiv-mode))

(provide 'kiv-mode)

;;; kiv-mode.el ends here
