# Writes OUT: each file of DIR (index.html, app.js, app.css) as a raw string constant.
set(text "// Generated from web/page/ by EmbedPages.cmake; edit those files instead.\n#pragma once\n")
foreach(pair "index.html;kIndexHtml" "app.js;kAppJs" "app.css;kAppCss")
  list(GET pair 0 name)
  list(GET pair 1 symbol)
  file(READ ${DIR}/${name} content)
  string(APPEND text "inline constexpr char ${symbol}[] = R\"tavrelpage(${content})tavrelpage\";\n")
endforeach()
file(WRITE ${OUT} "${text}")
