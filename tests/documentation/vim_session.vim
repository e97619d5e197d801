" Drives ALE, a common language client for Vim, through a session with
" quilvane's language server, as a composer's commands would, and writes
" what it saw to the file named by $QUILVANE_SESSION_LOG, in the lines
" neovim_session.lua writes. Any step that does not happen in time ends Vim
" with status 1.
let s:log = []
function! s:Finish(status) abort
  call writefile(s:log, $QUILVANE_SESSION_LOG)
  execute a:status == 0 ? 'qall!' : 'cquit! ' . a:status
endfunction
function! s:Fail(why) abort
  call add(s:log, 'FAILED: ' . a:why)
  call s:Finish(1)
endfunction
" Lets Vim run its timers and read the server until CONDITION holds.
function! s:WaitFor(what, condition) abort
  let l:waited = 0
  while !a:condition()
    if l:waited >= 200
      call s:Fail('no ' . a:what)
    endif
    sleep 100m
    let l:waited += 1
  endwhile
endfunction
function! s:Diagnostics() abort
  return ale#engine#GetLoclist(bufnr(''))
endfunction
function! s:DiagnosticLines() abort
  let l:lines = map(copy(s:Diagnostics()), {_, entry -> [entry.lnum, entry.col,
        \ get(entry, 'code', '') . ':' . entry.linter_name]})
  call sort(l:lines, {a, b -> a[0] != b[0] ? a[0] - b[0] : a[1] - b[1]})
  return map(l:lines, {_, line -> join(line, ':')})
endfunction

call s:WaitFor('diagnostics', {-> !empty(s:Diagnostics())})
let s:log += map(s:DiagnosticLines(), {_, line -> 'diagnostic ' . line})

" The quick fix of the diagnostic of kind $QUILVANE_FIX_KIND on line
" $QUILVANE_FIX_LINE, asked for with the cursor on it and applied by ALE's
" own code, as its menu of code actions applies the one chosen.
let s:target = filter(copy(s:Diagnostics()), {_, entry ->
      \ entry.lnum == str2nr($QUILVANE_FIX_LINE) && get(entry, 'code', '') is# $QUILVANE_FIX_KIND})
if empty(s:target)
  call s:Fail('diagnostic of kind ' . $QUILVANE_FIX_KIND . ' on line ' . $QUILVANE_FIX_LINE)
endif
let s:before = len(s:Diagnostics())
call cursor(s:target[0].lnum, s:target[0].col)
let s:offered = v:null
function! s:Offered(data, actions) abort
  let s:offered = [a:data, a:actions]
endfunction
call ale#codefix#Execute(0, function('s:Offered'))
call s:WaitFor('code actions', {-> s:offered isnot v:null})
let s:chosen = filter(map(copy(s:offered[1]), 'v:val[1]'),
      \ {_, action -> get(action, 'kind', '') is# 'quickfix' && get(action, 'isPreferred', v:false)})
if empty(s:chosen)
  call s:Fail('preferred quick fix')
endif
call add(s:log, 'quick fix ' . s:chosen[0].title)
call ale#codefix#ApplyLSPCodeAction(s:offered[0], s:chosen[0])
call add(s:log, 'line after fix ' . getline(s:target[0].lnum))
" Vim fires TextChanged, on which ALE sends the change, only between
" commands in Normal mode; this Vim runs in Ex mode.
doautocmd <nomodeline> TextChanged
call s:WaitFor('diagnostics after the fix', {-> len(s:Diagnostics()) == s:before - 1})
let s:log += map(s:DiagnosticLines(), {_, line -> 'after fix ' . line})

" :ALEHover at the "EK" of line $QUILVANE_HOVER_LINE, shown in the preview
" window.
let s:hover_line = str2nr($QUILVANE_HOVER_LINE)
call cursor(s:hover_line, stridx(getline(s:hover_line), 'EK') + 1)
let g:ale_hover_to_preview = 1
ALEHover
function! s:PreviewWindow() abort
  return filter(range(1, winnr('$')), {_, window -> getwinvar(window, '&previewwindow')})
endfunction
call s:WaitFor('hover', {-> !empty(s:PreviewWindow())})
let s:log += map(getbufline(winbufnr(s:PreviewWindow()[0]), 1, '$'), {_, line -> 'hover ' . line})
pclose

" :ALEGoToDefinition from the same place.
ALEGoToDefinition
call s:WaitFor('jump to the definition', {-> line('.') != s:hover_line})
call add(s:log, 'definition ' . line('.') . ':' . col('.') . ' ' . getline('.'))
call s:Finish(0)
