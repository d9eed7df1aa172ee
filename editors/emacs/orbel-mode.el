;;; orbel-mode.el --- Orbel sources: colours, and the orbel language server  -*- lexical-binding: t -*-

;;; Commentary:
;; A major mode for Orbel sources (*.orb).  With eglot (part of Emacs 29),
;; M-x eglot starts `orbel lsp' for the buffer; see docs/editors.md.

;;; Code:

(defconst orbel-mnemonics
  '("exit" "set" "add" "sub" "div" "mul" "mod" "and" "or" "xor" "not" "band" "bor" "bxor" "bnot" "shl" "shr" "push" "pop" "inc" "dec" "itf" "fti" "jmp" "je" "jne" "jg" "jl" "jng" "jnl" "call" "ret" "cmp" "siop" "in" "out" "anew" "aset" "aget" "afree")
  "The mnemonics of the Orbel instructions.")

(defconst orbel-font-lock-keywords
  `(("^[ \t]*\\([A-Za-z_][A-Za-z0-9_]*\\|@@\\):" 1 font-lock-constant-face)
    ("^[ \t]*\\(proc\\)[ \t]+\\([A-Za-z_][A-Za-z0-9_]*\\)"
     (1 font-lock-keyword-face) (2 font-lock-function-name-face))
    ("^[ \t]*\\(def\\)[ \t]+\\([A-Za-z_][A-Za-z0-9_]*\\)"
     (1 font-lock-keyword-face) (2 font-lock-constant-face))
    ("^[ \t]*\\(var\\)\\_>" 1 font-lock-keyword-face)
    (,(concat "^[ \t]*" (regexp-opt orbel-mnemonics 'symbols)) 1 font-lock-builtin-face)
    ("\\_<[lL]\\[\\(@[fFbB]\\|[A-Za-z_][A-Za-z0-9_]*\\)\\]" 1 font-lock-constant-face)
    ("\\_<[uUiIfF]\\[\\([A-Za-z_][A-Za-z0-9_]*\\)\\]" 1 font-lock-variable-name-face)))

(defvar orbel-mode-syntax-table
  (let ((table (make-syntax-table)))
    (modify-syntax-entry ?# "<" table)
    (modify-syntax-entry ?\n ">" table)
    (modify-syntax-entry ?_ "_" table)
    table)
  "Syntax table of `orbel-mode'.")

;;;###autoload
(define-derived-mode orbel-mode prog-mode "Orbel"
  "Major mode for Orbel sources."
  (setq-local comment-start "# ")
  (setq-local font-lock-defaults '(orbel-font-lock-keywords)))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.orb\\'" . orbel-mode))

(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(orbel-mode "orbel" "lsp")))

(provide 'orbel-mode)
;;; orbel-mode.el ends here
