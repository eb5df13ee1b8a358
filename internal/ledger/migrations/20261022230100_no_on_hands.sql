-- why: cash on hands is told as advances; a posting on the old account keeps it (the reference
-- refuses the delete, and the start fails instead of losing money).
delete from ledger.accounts where code = 'on_hands';
