# The core's sources and settings, shared by the application's build (src/) and the fuzz
# build (fuzz/), which compiles the same code once more with its own flags.

# Everything under src/ except main.cpp and the two loadable modules.
function(tunebox_core_sources out_var)
    set(src ${PROJECT_SOURCE_DIR}/src)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/*.cpp ${src}/*.h)
    list(REMOVE_ITEM sources ${src}/main.cpp)
    list(FILTER sources EXCLUDE REGEX "/(webmodule|demomodule)/")
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# The include path, the built-in settings and the libraries of a library of those sources.
function(tunebox_core_settings target)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${target} PRIVATE
        TUNEBOX_DEFAULT_OAUTH_BASE="${TUNEBOX_OAUTH_BASE}"
        TUNEBOX_DEFAULT_API_BASE="${TUNEBOX_API_BASE}"
        TUNEBOX_DEFAULT_CLIENT_ID="${TUNEBOX_CLIENT_ID}"
        TUNEBOX_DEFAULT_COMMUNITY_PAGE="${TUNEBOX_COMMUNITY_PAGE}"
        TUNEBOX_DEFAULT_USAGE_TOKEN="${TUNEBOX_USAGE_TOKEN}"
        TUNEBOX_VERSION="${PROJECT_VERSION}"
        TUNEBOX_APP_ID="${TUNEBOX_APP_ID}"
        TUNEBOX_BUILD_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${target} PUBLIC
        Qt6::Core Qt6::Gui Qt6::Network Qt6::Sql Qt6::DBus Qt6::Qml Qt6::Quick
        Qt6::QuickControls2 qt6keychain PkgConfig::GST)
endfunction()
