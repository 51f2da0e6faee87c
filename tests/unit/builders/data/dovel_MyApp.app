[Dovel]
Name=Alarm
Description=
Line1=
Line2=
Version Required=018
PAR=myapp_par_018.bin
CODE=myapp_code_018.bin
DB=
Password Support=
App Interface=
