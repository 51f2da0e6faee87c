; Every statement of the debug language, the call graph, two sections and an external.
 DEFSECT "code", CODE
 DEFSECT "data", DATA
 GLOBAL main
 EXTERN ext
 CALLS 'main', 'sub'
 SYMB MODP , 1 , 2
 SYMB TOOL , "cc v1" , 2
 SYMB TYPE , 257 , "node" , 0x10 , 2 , 258
 SYMB TYPE , 258 , 0x20 , 257
 SECT "code"
 SYMB FILE , "main.c" , 2003 , 5 , 7
 SYMB GFUN , "main" , main , # 257 , 0 , 1
main:
 SYMB LINE , 10
 NOP
 SYMB BGNB , 1 , 2
 SYMB LFUN , "sub" , sub , # 258 , 0 , 1
sub:
 SYMB LINE , 11
 NOP
 SYMB SOFF , 3 , 4
 SYMB IDEN , "x" , main , # 2 , 1
 SYMB LTIM , "x" , main , 1
 SYMB ALAB , main , # 3
 SYMB EFUN
 SYMB ENDB
 SYMB LINE , 12
 LD A,#12h
 SYMB EFUN
 SYMB ENDF
 SYMB FILE , "b.c"
 SYMB LINE , 3
 NOP
 SYMB ENDF
 SYMB FILE , "c.c" , , 7
 SYMB ENDF
 SECT "data"
val: DB 1,2
 DW ext
 SECT "code"
 SYMB LINE , 20
 NOP
 SYMB FILE , "e.c" , 1 , 2 , 3 , 4 , 5 , 6 , 7 , 8
 SYMB SOFF , , 4
 SYMB BGNB , 1 , 2
 SYMB GFUN , "inner" , main , # 257 , 0 , 1
 NOP
 SYMB EFUN
 SYMB ENDB
 SYMB ENDF
