# The web page (build/web, made by `bash scripts/web.sh --build`, given as
# VORNADEL_WEB_DIR) in headless Chromium against this build's renderer:
# tests/web/run_web.js, with puppeteer-core from tests/web's lockfile.
set(VORNADEL_WEB_DIR "" CACHE PATH "Folder of the built web page, for its tests in a headless browser")
if(VORNADEL_WEB_DIR AND TARGET vornadel-render)
  add_test(NAME web_page
           COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/run_web.js ${VORNADEL_WEB_DIR}
                   $<TARGET_FILE:vornadel-render> ${CMAKE_CURRENT_BINARY_DIR}/web)
  set_tests_properties(web_page PROPERTIES LABELS web TIMEOUT 1800)
endif()

# The same page in Firefox (firefox-esr), beside its own sound server; asked
# for by the test command, which installs firefox-esr.
option(VORNADEL_WEB_FIREFOX "Run the web page's checks in headless Firefox too (web_firefox)" OFF)
if(VORNADEL_WEB_FIREFOX AND VORNADEL_WEB_DIR AND TARGET vornadel-render)
  add_test(NAME web_firefox
           COMMAND ${VORNADEL_E2E_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/web/run_firefox.py ${VORNADEL_WEB_DIR}
                   $<TARGET_FILE:vornadel-render> ${CMAKE_CURRENT_BINARY_DIR}/web-firefox)
  set_tests_properties(web_firefox PROPERTIES LABELS web TIMEOUT 900)
endif()

# The page's loudness meter on tones of known loudness: Node.js alone.
find_program(VORNADEL_NODE node)
if(VORNADEL_NODE)
  add_test(NAME web_loudness COMMAND ${VORNADEL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/loudness_test.js)
  set_tests_properties(web_loudness PROPERTIES LABELS web)
endif()
