# cmake -DFROM=dir -DTO=dir -P RdSyncGenerated.cmake: copies each file of FROM to the same place
# under TO when its text differs, so that a file the generator wrote again unchanged keeps its
# time and nothing that includes it is rebuilt.
file(GLOB_RECURSE files RELATIVE ${FROM} ${FROM}/*)
foreach(f IN LISTS files)
  get_filename_component(dir ${TO}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${FROM}/${f} ${TO}/${f} ONLY_IF_DIFFERENT)
endforeach()
