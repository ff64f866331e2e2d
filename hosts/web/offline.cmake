# Run at build time (cmake -P): writes the page's service worker (sw.js, from the template
# TEMPLATE) and version.js into SITE, naming this build by VERSION and a hash of the page's FILES,
# so that a browser that keeps the page takes a new build whole, and only when it changed.
cmake_minimum_required(VERSION 3.16)
string(REPLACE "|" ";" files "${FILES}")
set(sums "")
set(names "")
foreach(f IN LISTS files)
  file(SHA256 ${SITE}/${f} sum)
  string(APPEND sums "${f} ${sum}\n")
  string(APPEND names "  '${f}',\n")
endforeach()
string(SHA256 whole "${sums}")
string(SUBSTRING ${whole} 0 12 short)
set(BUILD "${VERSION}-${short}")
file(READ ${TEMPLATE} text)
string(REPLACE "@BUILD@" "${BUILD}" text "${text}")
string(REPLACE "@FILES@" "${names}  'version.js',\n" text "${text}")
file(WRITE ${SITE}/sw.js "${text}")
file(WRITE ${SITE}/version.js
     "// This build of the page, written at build time.\nwindow.zelvorVersion = { version: '${VERSION}', build: '${BUILD}' };\n")
