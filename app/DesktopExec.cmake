# The program's path as one argument of a desktop entry's Exec key: always in
# double quotes, with the characters the entry's quoting reserves escaped, the
# string escape of the entry's values applied over that, and % doubled so no
# part of the path reads as a field code.
function(kc_desktop_exec_path path out)
  set(_text "${path}")
  string(REPLACE "\\" "\\\\\\\\" _text "${_text}")
  string(REPLACE "\"" "\\\\\"" _text "${_text}")
  string(REPLACE "$" "\\\\$" _text "${_text}")
  string(REPLACE "`" "\\\\`" _text "${_text}")
  string(REPLACE "%" "%%" _text "${_text}")
  set(${out} "\"${_text}\"" PARENT_SCOPE)
endfunction()
