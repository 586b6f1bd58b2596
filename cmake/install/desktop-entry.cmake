# Writes the desktop entry of the main program at installation time, when
# the prefix is known (cmake --install --prefix may name another than the
# configured one). Exec holds the program's path quoted whole, with the
# characters the quoting rule escapes, then the backslashes doubled once more
# for the string value; TryExec is a plain string value.
set(kv_program "${CMAKE_INSTALL_PREFIX}/${KV_LAYOUT_BINDIR}/kelvanor")
if(kv_program MATCHES "[\n\r\t%]")
  message(FATAL_ERROR "A desktop entry cannot start ${kv_program}: the path holds a control character or '%'")
endif()
string(REPLACE "\\" "\\\\" kv_quoted "${kv_program}")
string(REPLACE "\"" "\\\"" kv_quoted "${kv_quoted}")
string(REPLACE "`" "\\`" kv_quoted "${kv_quoted}")
string(REPLACE "$" "\\$" kv_quoted "${kv_quoted}")
string(REPLACE "\\" "\\\\" KV_DESKTOP_EXEC "\"${kv_quoted}\"")
string(REPLACE "\\" "\\\\" KV_DESKTOP_TRYEXEC "${kv_program}")
set(kv_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KV_LAYOUT_DATAROOTDIR}/applications/kelvanor.desktop")
message(STATUS "Installing: ${kv_entry}")
configure_file("${KV_DESKTOP_TEMPLATE}" "${kv_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${kv_entry}")
