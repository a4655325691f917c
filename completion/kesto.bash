# bash completion for kesto: the options and flags after a slash, the image and the files to add
# as file names, the words release and extract after a component option.
_kesto() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local words="/vga /pci /isa /other /logo /logo1 /logo2 /logo3 /logo4 /logo5 /logo6 /logo7
        /epa /epa1 /epa2 /epa3 /epa4 /epa5 /epa6 /epa7 /cpucode /acpi /acpitbl /vsa /hpm /hpc /vrs
        /fnt0 /fnt1 /fnt2 /fnt3 /fnt4 /fnt5 /ygroup /xgroup /mib /oem0 /oem1 /oem2 /oem3 /oem4 /oem5
        /oem6 /oem7 /tvkflash /btvga /d /get /drop /ucode /ucodeforce /ucodedel /err /strict /dry /quiet /check /json
        /extractall /map /ucodelist"
    if [[ $COMP_CWORD -eq 1 && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        return
    fi
    # A word that starts with a slash may be an option or an absolute path: both are offered.
    if [[ $cur == /* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    fi
    case ${prev,,} in
        /get|/drop|/d|/check|/json|/ucodedel|/ucodelist) return ;;
        /vga|/pci|/isa|/logo*|/epa*|/cpucode|/acpi|/acpitbl|/vsa|/hpm|/hpc|/vrs|/fnt?|/ygroup|/xgroup|/mib|/oem?|/tvkflash)
            mapfile -t COMPREPLY < <(compgen -W "release extract" -- "$cur")
            ;;
    esac
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _kesto kesto
