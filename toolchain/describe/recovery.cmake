# Makes the generated parser recover as yacc does: a token that fails again
# within three tokens after an error is dropped and parsing goes on in the
# same state, instead of popping to the next state that takes the error token.
file(READ ${INPUT} text)
set(from "          yychar = EEL_YYEMPTY;\n        }\n    }\n")
set(to "          yychar = EEL_YYEMPTY;\n          goto yybackup;\n        }\n    }\n")
string(FIND "${text}" "${from}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the generated parser has no recovery step to adjust")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE ${OUTPUT} "${text}")
