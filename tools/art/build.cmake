# The art tool composes the pictures from the sources under art/ (filled in by the art work).
add_custom_target(pictures ALL)
