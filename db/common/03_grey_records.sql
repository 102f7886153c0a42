-- The same SQL on both back ends.
-- The grey records waiting for settlement (lssjtemp), made as the start-up upgrade makes the
-- table in an older database: an empty copy of lssj, then ExecCnt, which the upgrade adds to
-- lssj before it copies it. A new database so holds the table with its indexes
-- (03_indexes.sql), and its first start builds nothing.
CREATE TABLE lssjtemp AS SELECT * FROM lssj WHERE 1 = 2;
ALTER TABLE lssjtemp ADD COLUMN ExecCnt INTEGER;
