# The install as a packager lays it down: `cmake --install` of this build into a staging
# directory, under the distribution's prefix /usr (not the configured one) and under a prefix of
# /opt, whose configuration goes to /etc/opt. Then every installed path that names another is
# checked, and the desktop entry, metainfo, manual pages, units and bash completion go through
# the distribution's own checkers. Included from tests/CMakeLists.txt.
set(install_tests_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(prefix /usr /opt/rizconfig)
    string(MAKE_C_IDENTIFIER ${prefix} name)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/install-stage${name})
    add_test(NAME install_stage${name}
             COMMAND ${install_tests_dir}/install_stage.sh ${PROJECT_BINARY_DIR} ${stage} ${prefix})
    # Both installs write the configured files into the same build directory.
    set_tests_properties(install_stage${name} PROPERTIES
        FIXTURES_SETUP install${name} RESOURCE_LOCK rizconfig_install)

    add_test(NAME install_paths${name} COMMAND ${install_tests_dir}/install_check.sh ${stage} ${prefix})
    set_tests_properties(install_paths${name} PROPERTIES FIXTURES_REQUIRED install${name})
endforeach()

set(stage ${CMAKE_CURRENT_BINARY_DIR}/install-stage_usr)
foreach(check desktop appstream man units alerts sleep)
    add_test(NAME install_lint_${check} COMMAND ${install_tests_dir}/install_lint.sh ${stage} /usr ${check})
    set_tests_properties(install_lint_${check} PROPERTIES FIXTURES_REQUIRED install_usr SKIP_RETURN_CODE 77)
endforeach()
add_test(NAME install_completion COMMAND ${install_tests_dir}/install_completion_test.sh ${stage} /usr)
set_tests_properties(install_completion PROPERTIES FIXTURES_REQUIRED install_usr)

# The manual pages as the build tree has them, before any install: mandoc finds no fault.
add_test(NAME manual_lint_build_tree
         COMMAND mandoc -Tlint -W warning ${PROJECT_BINARY_DIR}/man/man1/rizconfig.1
                 ${PROJECT_BINARY_DIR}/man/man1/rizsim.1)
# Each subcommand has a heading of its own: feed's no longer runs on from sleep-hook's paragraph.
add_test(NAME manual_feed_has_its_heading
         COMMAND sh -c "mandoc -T ascii \"$1\" | sed 's/.\\x08//g' | grep -q '^       feed   Send heartbeats'"
                 sh ${PROJECT_BINARY_DIR}/man/man1/rizconfig.1)
