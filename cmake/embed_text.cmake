# Writes OUTPUT, a header that holds the text of INPUT as the
# std::string_view NAME: a file kept as itself, compiled in.
file(READ "${INPUT}" TEXT)
file(WRITE "${OUTPUT}.new" "// Made by cmake/embed_text.cmake from ${SOURCE_NAME}: edit that file.\n#pragma once\n\n#include <string_view>\n\nnamespace view::index {\n\ninline constexpr std::string_view ${NAME} = R\"qmtext(${TEXT})qmtext\";\n\n}  // namespace view::index\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
