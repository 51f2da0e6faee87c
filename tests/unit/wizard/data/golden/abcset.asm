;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; File Name    : abcset.asm
; Purpose      : My App Application Set State Manager
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;;;;;;;;;;;;;DO NOT MODIFY THE FOLLOWING SUBROUTINE DEFINITION;;;;;;;;;;;;;;;;;

                IF @DEF('SUBROUTINE')
                    UNDEF SUBROUTINE
                ENDIF
                DEFINE  SUBROUTINE      "'abcset'"
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; Module Name : abcSetStateManager
; Description : My App Application Set State Manager.
; Assumptions : Display is cleared on first time entry into the state.
; Input(s)    : CORECurrentEvent  - system event to be processed
;               COREEventArgument - event extra information
; Output(s)   : None
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

                GLOBAL  abcSetStateManager

abcSetStateManager:

                ; Set IYReg the address of the My App ASD.
                ld      IY, [CORECurrentASDAddress]

                ld      A, [CORECurrentEvent]

                ; Check if state entry event.
                cp      A, #ABC_STATEENTRY
                jr      Z, abcSetStateEntryEvent

                cp      A, #ABC_CWPULSES
                jr      Z, abcSetStateCWPulseEvent

                cp      A, #ABC_CCWPULSES
                jr      Z, abcSetStateCCWPulseEvent

                cp      A, #ABC_CROWNHOME
                jr      Z, abcSetStatePushedCrownEvent

                ;TODO: Add more events detection here
                ;There are more events, add your own as needed

                ret
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;;;;;;;;;;;;;;;;;;;;;;;;;;;;; EVENT HANDLERS ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

abcSetStatePushedCrownEvent:
                ;**************************************************************
                ;
                ;                       CROWN HOME
                ;
                ;**************************************************************

                ld      B, #ABCDEFAULTSTATE
                CORE_REQ_STATE_CHANGE

                ret

abcSetStateEntryEvent:
                ;**************************************************************
                ;
                ;                       STATE ENTRY
                ;
                ;**************************************************************

                ;This is the default display, replace it with your own
                car        abcdvSetDisplay

                ;TODO: Add your own code initialization here

                ret

abcSetStateCWPulseEvent:
                ;**************************************************************
                ;
                ;                       CLOCKWISE CROWN ROTATION
                ;
                ;**************************************************************
                ;TODO: Add your own code here to execute when there is a clockwise crown rotation event

                ret
                ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

abcSetStateCCWPulseEvent:
                ;**************************************************************
                ;
                ;                       COUNTER CLOCKWISE CROWN ROTATION
                ;
                ;**************************************************************
                ;TODO: Add your own code here to execute when there is a counter clockwise crown rotation event

                ret
                ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
