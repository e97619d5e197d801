;;; Drives Emacs's own language client, eglot, through a session with
;;; quilvane's language server, as a composer's commands would, and writes
;;; what it saw to the file named by QUILVANE_SESSION_LOG, in the lines
;;; neovim_session.lua writes.  Any step that does not happen in time ends
;;; Emacs with status 1.
(require 'cl-lib)
(defvar quilvane-session-log nil)
(defun quilvane-say (line) (push line quilvane-session-log))
(defun quilvane-finish (status)
  (with-temp-file (getenv "QUILVANE_SESSION_LOG")
    (set-buffer-file-coding-system 'utf-8-unix)
    (insert (mapconcat #'identity (reverse quilvane-session-log) "\n") "\n"))
  (kill-emacs status))
(defun quilvane-fail (why)
  (quilvane-say (concat "FAILED: " why))
  (quilvane-finish 1))
(defun quilvane-wait-for (what condition)
  "Let Emacs read the server and run its timers until CONDITION holds.
Batch Emacs is never idle, so its idle timers (eglot's sending of the
changes among them) are run here as an idle Emacs would run them."
  (let ((deadline (+ (float-time) 20)))
    (while (not (funcall condition))
      (when (> (float-time) deadline) (quilvane-fail (concat "no " what)))
      (run-hooks 'post-command-hook)
      (dolist (timer timer-idle-list) (timer-event-handler timer))
      (accept-process-output nil 0.05))))

;; The diagnostics the server has published, counted.
(defvar quilvane-publications 0)
(advice-add 'eglot-handle-notification :after
            (lambda (_server method &rest _)
              (when (eq method 'textDocument/publishDiagnostics)
                (cl-incf quilvane-publications))))

(defun quilvane-byte-column (position)
  (save-excursion
    (goto-char position)
    (1+ (string-bytes (buffer-substring-no-properties (line-beginning-position) position)))))
(defun quilvane-diagnostic-lines ()
  (let ((lines
         (cl-loop for diagnostic in (flymake-diagnostics)
                  for sent = (cdr (assoc 'eglot-lsp-diag (eglot--diag-data diagnostic)))
                  ;; Where the server says it begins: Flymake moves an empty
                  ;; range (an insertion) onto the character before it.
                  for start = (eglot--lsp-position-to-point (plist-get (plist-get sent :range) :start))
                  collect (list (line-number-at-pos start) (quilvane-byte-column start)
                                (plist-get sent :code) (plist-get sent :source)))))
    (setq lines (sort lines (lambda (a b) (or (< (car a) (car b))
                                              (and (= (car a) (car b)) (< (cadr a) (cadr b)))))))
    (mapcar (lambda (line) (apply #'format "%d:%d:%s:%s" line)) lines)))

(find-file (getenv "QUILVANE_SONG"))
(quilvane-wait-for "language server" (lambda () (eglot-current-server)))
(quilvane-wait-for "diagnostics" (lambda () (flymake-diagnostics)))
(dolist (line (quilvane-diagnostic-lines)) (quilvane-say (concat "diagnostic " line)))

;; The quick fix of the diagnostic of kind QUILVANE_FIX_KIND on line
;; QUILVANE_FIX_LINE, as M-x eglot-code-actions applies the only quick fix
;; with point on the diagnostic.
(let* ((kind (getenv "QUILVANE_FIX_KIND"))
       (fix-line (string-to-number (getenv "QUILVANE_FIX_LINE")))
       (before (length (flymake-diagnostics)))
       (publications quilvane-publications)
       (target (cl-find-if (lambda (diagnostic)
                             (and (= (line-number-at-pos (flymake-diagnostic-beg diagnostic)) fix-line)
                                  (equal (plist-get (cdr (assoc 'eglot-lsp-diag (eglot--diag-data diagnostic)))
                                                    :code)
                                         kind)))
                           (flymake-diagnostics))))
  (unless target (quilvane-fail (format "diagnostic of kind %s on line %d" kind fix-line)))
  (goto-char (flymake-diagnostic-beg target))
  (eglot-code-actions (point) nil "quickfix" t)
  (quilvane-say (concat "quick fix applied"))
  (quilvane-say (concat "line after fix "
                        (buffer-substring-no-properties (line-beginning-position) (line-end-position))))
  (quilvane-wait-for "diagnostics after the fix" (lambda () (and (> quilvane-publications publications)
                                               (= (length (flymake-diagnostics)) (1- before)))))
  (dolist (line (quilvane-diagnostic-lines)) (quilvane-say (concat "after fix " line))))

;; Hover at the "EK" of line QUILVANE_HOVER_LINE, through eglot's hover
;; function for the echo area.
(goto-char (point-min))
(forward-line (1- (string-to-number (getenv "QUILVANE_HOVER_LINE"))))
(search-forward "EK" (line-end-position))
(backward-char 2)
(let ((hover-line (line-number-at-pos)) (shown nil))
  (eglot-hover-eldoc-function (lambda (text &rest _) (setq shown (or text ""))))
  (quilvane-wait-for "hover" (lambda () shown))
  (dolist (line (split-string (substring-no-properties shown) "\n")) (quilvane-say (concat "hover " line)))
  ;; M-. at the same place.
  (xref-find-definitions (xref-backend-identifier-at-point (xref-find-backend)))
  (quilvane-wait-for "jump to the definition" (lambda () (/= (line-number-at-pos) hover-line)))
  (quilvane-say (format "definition %d:%d %s" (line-number-at-pos) (quilvane-byte-column (point))
                        (buffer-substring-no-properties (line-beginning-position) (line-end-position)))))
(quilvane-finish 0)
