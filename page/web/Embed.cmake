# Writes OUTPUT, a C++ source that holds the page's files as string literals (page/WebPage.h).
set(entries "")
function(embed path file type)
  file(READ ${SOURCE}/${file} content)
  set(entries "${entries}    {\"${path}\", \"${type}\", R\"web(${content})web\"},\n" PARENT_SCOPE)
endfunction()
embed("/" index.html "text/html; charset=utf-8")
embed("/page.js" page.js "text/javascript; charset=utf-8")
embed("/page.css" page.css "text/css; charset=utf-8")
file(WRITE ${OUTPUT}.new "#include \"page/WebPage.h\"

std::span<const WebFile> WebFiles() {
  static constexpr WebFile Files[] = {
${entries}  };
  return Files;
}
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
