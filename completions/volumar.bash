# bash completion for volumar                               -*- shell-script -*-
# Installed as /usr/share/bash-completion/completions/volumar; bash-completion loads it the
# first time volumar is completed.

_volumar()
{
    # Every option that `volumar -?` lists, as it is typed (quoted when it holds a character
    # that the shell would expand). An option ending in = takes its value in the same word;
    # when that value can be completed, name the option in one of the lists after this one too. tests/e2e/test_completion.py fails when `volumar -?` lists an
    # option that is missing here or in _volumar (the zsh completion).
    local options=(
        -size= -cl= -dir -asper -asval -nowaste -nofiles -nooffline -nosubs -nototals -nostats
        -noheader -tab -comma -html -page -c+ -c- -p -sort= -longest '-?' -config -purchase -support
        -vantril -volumar -manual -help -order -w
        --help --version -threads= -export= -import= -utf8
        -exclude= -exclude-from= -exclude-caches -mounts -files= -import-from= -name= -shard=
        -compare= -changed=
    )
    local sort_words=(name local total waste files none change)
    # Options whose value is a JSON dump: *.json files, and folders to reach them.
    local dump_options=(-export= -import= -compare=)
    # Options whose value is any file.
    local file_options=(-exclude-from= -import-from=)

    local cur prev words cword
    # "=" stays inside the word, so that "-sort=na" is seen whole.
    _init_completion -n = || return

    if [[ $cur == -*=* ]]; then
        local option=${cur%%=*}= value=${cur#*=}
        option=${option,,}
        cur=$value
        if [[ $option == -sort= ]]; then
            local word
            for word in "${sort_words[@]}"; do
                [[ $word == "${value,,}"* ]] && COMPREPLY+=("$word")
            done
        elif _volumar_listed "$option" "${dump_options[@]}"; then
            _filedir json
        elif _volumar_listed "$option" "${file_options[@]}"; then
            _filedir
        fi
        # Readline replaces only what follows the "=" when "=" breaks words (bash's default);
        # otherwise the whole word, option included.
        if [[ $COMP_WORDBREAKS != *=* ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/${words[cword]%%=*}=}")
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        local o
        for o in "${options[@]}"; do
            [[ $o == "${cur,,}"* ]] && COMPREPLY+=("$o")
        done
        # An option that takes a value is typed on without a space.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi

    _filedir -d
} &&
    complete -F _volumar volumar

# True when the first argument is one of the others.
_volumar_listed()
{
    local wanted=$1 o
    shift
    for o; do
        [[ $o == "$wanted" ]] && return 0
    done
    return 1
}

# ex: filetype=sh
