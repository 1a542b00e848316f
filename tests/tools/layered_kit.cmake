# The example kit with layers: a copy in OUT whose description gains a cross-fade, two texts
# (one beyond ASCII, with a quote and a new line), scopes that leave room above and below
# them and the progress line, for the linked source's test.
file(REMOVE_RECURSE ${OUT})
file(COPY ${KIT}/ DESTINATION ${OUT})
file(READ ${OUT}/kit.txt description)
string(REPLACE "beats 8-15     ember" "beats 8-15     ember crossfade 300 ms" description
               "${description}")
string(APPEND description
       "text 0-4 s \"Pulse\" at top size 64\n"
       "text 2-end s \"\\\"Καλημέρα\\\"\\nПривет\" at bottom-right size 24 fade 0 ms\n"
       "scopes below top 25% above bottom 5%\nprogress\n")
file(WRITE ${OUT}/kit.txt "${description}")
