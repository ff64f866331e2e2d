# The text-mode font table (filled in with the text screen renderer).
